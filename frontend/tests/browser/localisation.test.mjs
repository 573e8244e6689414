// The page's language and direction in chromium: detected from the
// browser's language, or the user's stored choice, with right-to-left
// layout for Arabic and Persian. No server answers here, so no server
// default language takes part.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

let browser, site;
before(async () => {
  [browser, site] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST)]);
});
after(async () => {
  await browser?.close();
  await site?.close();
});

function storeChoice([code, priority]) {
  if (!localStorage.getItem('ui-language')) {
    localStorage.setItem('ui-language', code);
    localStorage.setItem('ui-language-source', priority);
  }
}

const cases = [
  { locale: 'ar-AR', lang: 'ar-AR', dir: 'rtl', source: '1' },
  { locale: 'fa-IR', lang: 'fa-IR', dir: 'rtl', source: '1' },
  { locale: 'en-GB', lang: 'en-GB', dir: 'ltr', source: '1' },
  { locale: 'en-US', lang: 'en-GB', dir: 'ltr', source: '1' },
  { locale: 'de', lang: 'de-DE', dir: 'ltr', source: '1' },
  { locale: 'en-GB', stored: ['fa-IR', '3'], lang: 'fa-IR', dir: 'rtl', source: '3' },
];

for (const { locale, stored, lang, dir, source } of cases) {
  const name = stored ? `a stored choice of ${stored[0]} in a ${locale} browser` : `a ${locale} browser`;
  test(`${name} shows the page in ${lang}, ${dir}`, { timeout: 60000 }, async () => {
    const shell = new TestShell({ backendPort: null });
    const fetched = [];
    const opened = await openWebUi(browser, site, shell, {
      locale,
      beforeLoad: async (page) => {
        page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
        if (stored) await page.addInitScript(storeChoice, stored);
      },
    });
    try {
      const frame = opened.page.locator('[data-testid="app-frame"]');
      await frame.waitFor({ timeout: 45000 }).catch((error) => {
        error.message += `\n--- page log ---\n${opened.log.join('\n')}\n--- requests ---\n${fetched.join('\n')}`;
        throw error;
      });
      const page = await opened.page.evaluate(() => ({
        dir: document.documentElement.dir,
        lang: document.documentElement.lang,
        stored: [localStorage.getItem('ui-language'), localStorage.getItem('ui-language-source')],
      }));
      assert.deepEqual(page, { dir, lang, stored: [lang, source] }, opened.log.join('\n'));
      assert.equal(await frame.evaluate((element) => getComputedStyle(element).direction), dir);
      assert.ok(fetched.includes(`/locales/${lang}/translation.toml`), fetched.join('\n'));
      // With no server the dot is starting or offline; its label falls back to
      // English where the language lacks the key, never to the key itself.
      const label = await opened.page.locator('[data-testid="backend-status-dot"]').getAttribute('aria-label');
      assert.match(label, /^(Checking backend status\.\.\.|Backend Offline)$/);
    } finally {
      await opened.context.close();
    }
  });
}
