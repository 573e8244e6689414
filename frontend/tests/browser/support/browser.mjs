// Debian's chromium, driven headless, showing the built web UI.

import path from 'node:path';
import { chromium } from 'playwright-core';
import { isLoopback, reachableUrl } from './testShell.mjs';

const repo = path.resolve(import.meta.dirname, '../../../..');

/** The built web UI: the repository's dist/ unless QPDF_WEBUI_DIST names another. */
export const WEB_UI_DIST = path.resolve(process.env.QPDF_WEBUI_DIST ?? path.join(repo, 'dist'));

export function launchChromium() {
  return chromium.launch({ executablePath: process.env.QPDF_CHROMIUM ?? '/usr/bin/chromium', headless: true });
}

/**
 * Opens the web UI from `site` in a fresh profile with the browser language
 * `locale`, with `shell` as the desktop shell around it. The page's console
 * lines and uncaught errors are kept for failure messages. Unless `onboarding`
 * is set, the user has already been through the first-use slides.
 */
export async function openWebUi(browser, site, shell, { locale = 'en-GB', beforeLoad, onboarding = false } = {}) {
  const context = await browser.newContext({ locale, viewport: { width: 1280, height: 800 } });
  // A first start shows the first-use slides over everything; tests about
  // something else start as a user who has been through them.
  if (!onboarding) {
    await context.addInitScript(() => {
      try {
        localStorage.setItem('onboarding::completed', 'true');
      } catch {
        // A document without storage (about:blank) has no slides either.
      }
    });
  }
  // The page's own HTTP reaches the same places as the shell's: loopback, or
  // the hosted-service double for any other address; nothing else.
  await context.route(
    (url) => url.protocol.startsWith('http') && !isLoopback(url.href),
    async (route) => {
      const target = reachableUrl(route.request().url(), shell.hostedUrl);
      if (!target) return route.abort('internetdisconnected');
      return route.fulfill({ response: await route.fetch({ url: target.href }) });
    },
  );
  const page = await context.newPage();
  const log = [];
  page.on('console', (message) => log.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => log.push(`uncaught: ${error.stack ?? error.message}`));
  await shell.attach(page);
  await beforeLoad?.(page);
  await page.goto(`${site.url}/`);
  return { context, page, log };
}

/** Drops a PDF of `bytes` named `name` on the landing screen, as a file dragged from the desktop. */
export async function dropOnLanding(page, bytes, name, { timeout = 45000 } = {}) {
  await page.getByTestId('landing-dropzone').waitFor({ timeout });
  const transfer = await page.evaluateHandle(
    ([data, fileName]) => {
      const t = new DataTransfer();
      t.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], fileName, { type: 'application/pdf', lastModified: 1 }));
      return t;
    },
    [Buffer.from(bytes).toString('base64'), name],
  );
  for (const type of ['dragenter', 'dragover', 'drop']) await page.dispatchEvent('[data-testid="landing-dropzone"]', type, { dataTransfer: transfer });
}

/** Makes the shell's save dialog answer a path under /home/user/Saved and keeps every file written. */
export function recordSaves(shell) {
  const writes = [];
  shell.handle('plugin:dialog|save', ({ options }) => `/home/user/Saved/${options?.defaultPath ?? 'unnamed'}`);
  shell.handle('plugin:fs|write_file', ({ path }, call) => {
    writes.push({ path, bytes: Buffer.from(call.bytes ?? []) });
    return null;
  });
  return writes;
}
