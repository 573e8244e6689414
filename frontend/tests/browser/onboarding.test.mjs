// First use in chromium, in Arabic (right to left): a new user of the
// self-hosted double must change the password and set up MFA before anything
// else, then walks through welcome, the tour overview and the guided tour.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { startHostedDouble } from '../../../tests/doubles/hosted-service/hostedDouble.mjs';
import { totp } from '../../../tests/doubles/hosted-service/routes/tokens.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { provisionedShell } from './support/testShell.mjs';

function recordTourStates() {
  window.__tourStates = [];
  window.addEventListener('quorvane:tour-state', (event) => window.__tourStates.push(event.detail.isOpen));
}

/** The file records kept in the page's database. */
function storedFileCount() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('quorvane-pdf-files');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains('files')) return resolve(0);
      const count = db.transaction('files').objectStore('files').count();
      count.onsuccess = () => {
        resolve(count.result);
        db.close();
      };
    };
  });
}

describe('first use in ar-AR', { timeout: 180000 }, () => {
  let browser, site, hosted, server, session;

  before(async () => {
    [browser, site, hosted, server] = await Promise.all([
      launchChromium(),
      serveFolder(WEB_UI_DIST),
      startHostedDouble(),
      startHostedDouble({ kind: 'selfHosted' }),
    ]);
    server.allowOrigin(site.url);
  });
  after(async () => {
    await session?.context.close();
    await browser?.close();
    await site?.close();
    await hosted?.close();
    await server?.close();
  });

  async function signIn(page, username, password) {
    await page.getByTestId('login-page').waitFor({ timeout: 30000 });
    await page.getByLabel('Username').fill(username);
    await page.getByLabel('Password', { exact: true }).fill(password);
    await page.getByRole('button', { name: 'Login', exact: true }).click();
  }

  test('forced password change, forced MFA, the tour overview, then the tour with its keys, mirrored arrow and restore', async () => {
    server.selfHosted.addUser({ username: 'new@x.test', password: 'first-pw-1', changeCredsFlag: true, mfaRequired: true });
    const shell = provisionedShell(server, hosted.url);
    session = await openWebUi(browser, site, shell, { locale: 'ar-AR', onboarding: true, beforeLoad: (page) => page.addInitScript(recordTourStates) });
    const { page } = session;
    const log = () => `page log:\n${session.log.join('\n')}`;
    await signIn(page, 'new@x.test', 'first-pw-1');

    // The password change comes first and cannot be dismissed.
    const firstLogin = page.getByTestId('onboarding-slide-first-login');
    await firstLogin.waitFor({ timeout: 30000 });
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await page.keyboard.press('Escape');
    assert.ok(await firstLogin.isVisible());
    assert.equal(await page.getByTestId('onboarding-slide-mfa-setup').count(), 0);
    await page.getByLabel('Current Password').fill('first-pw-1');
    await page.getByLabel('New Password', { exact: true }).fill('second-pw-2');
    await page.getByLabel('Confirm New Password').fill('second-pw-2');
    await page.getByTestId('first-login-submit').click();
    // Signed out to the sign-in page once the change went through.
    await signIn(page, 'new@x.test', 'second-pw-2');

    // Then the MFA setup: the key shown is the one the server holds; a code of it enables MFA.
    await page.getByTestId('onboarding-slide-mfa-setup').waitFor({ timeout: 30000 });
    const secretField = page.locator('[data-testid="mfa-secret"] input, input[data-testid="mfa-secret"]').first();
    await page.waitForFunction(() => !!document.querySelector('[data-testid="mfa-secret"]'), null, { timeout: 30000 });
    const secret = await secretField.inputValue();
    assert.equal(secret, server.selfHosted.state.users.get('new@x.test').pendingMfaSecret, log());
    assert.ok(await page.locator('svg[role="img"] image').count(), 'the logo sits in the QR code');
    await page.getByLabel('Authentication code').fill(totp(secret));
    await page.getByTestId('mfa-enable').click();
    // The flow stood on welcome: enabling MFA moves it on to the tour overview.
    await page.getByTestId('onboarding-slide-tour-overview').waitFor({ timeout: 30000 });
    assert.equal(server.selfHosted.state.users.get('new@x.test').mfaSecret, secret);
    await page.getByTestId('onboarding-show-me-around').click();

    // The tour: each step's text from its key, Right arrow advancing.
    const popover = page.locator('.reactour__popover');
    const next = page.getByTestId('tour-next');
    const texts = [
      'Quick Access',
      'Tools',
      'Files',
      'Right Rail',
      'The top bar lets you swap',
      'Switch to the Page Editor',
      'Use Active Files',
      'That is what is new in V2',
    ];
    for (const [index, text] of texts.entries()) {
      await popover.getByText(text, { exact: false }).first().waitFor({ timeout: 30000 });
      assert.doesNotMatch(await popover.innerText(), /onboarding\./, `step ${index} shows its text, not its key`);
      const last = index === texts.length - 1;
      assert.equal(await next.getAttribute('aria-label'), last ? 'Finish' : 'Next');
      if (!last) {
        const transform = await next.locator('span').evaluate((span) => getComputedStyle(span).transform);
        assert.equal(transform, 'matrix(-1, 0, 0, 1, 0, 0)', 'the arrow is mirrored right to left');
      }
      if (index === 3) assert.equal(await page.evaluate(storedFileCount), 1, 'the sample is open during the tour');
      if (last) {
        // No element carries "help-button": the step shows in the middle.
        const box = await popover.boundingBox();
        const viewport = page.viewportSize();
        assert.ok(Math.abs(box.x + box.width / 2 - viewport.width / 2) < 40, `centred across: ${JSON.stringify(box)}`);
        assert.ok(Math.abs(box.y + box.height / 2 - viewport.height / 2) < 40, `centred down: ${JSON.stringify(box)}`);
      }
      await page.keyboard.press('ArrowRight');
    }
    await popover.waitFor({ state: 'detached', timeout: 30000 });
    // Closed once the workbench is restored.
    await page.waitForFunction(() => window.__tourStates.length === 2, null, { timeout: 30000 });
    assert.deepEqual(await page.evaluate(() => window.__tourStates), [true, false]);
    // The sample the tour opened is gone again; nothing else was there.
    assert.equal(await page.evaluate(storedFileCount), 0, log());
    assert.equal(await page.evaluate(() => localStorage.getItem('onboarding::completed')), 'true');
  });
});
