// Sign-in to a self-hosted server in chromium: the built web UI, a shell
// stand-in whose keyring is kept in memory, and the self-hosted double as the
// server (the page's own requests reach it across origins, as the program's
// do from app://localhost).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { startHostedDouble } from '../../../tests/doubles/hosted-service/hostedDouble.mjs';
import { randomBase32Secret, totp } from '../../../tests/doubles/hosted-service/routes/tokens.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { provisionedShell } from './support/testShell.mjs';

describe('sign-in to a self-hosted server', { timeout: 120000 }, () => {
  let browser, site, hosted, server;
  const opened = [];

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
    for (const { context } of opened) await context.close();
    await browser?.close();
    await site?.close();
    await hosted?.close();
    await server?.close();
  });

  async function open(shell, path = '/') {
    const session = await openWebUi(browser, site, shell);
    opened.push(session);
    if (path !== '/') await session.page.goto(site.url + path);
    return session;
  }

  const served = (method, path) => server.requests.filter((r) => r.method === method && r.path === path);
  const log = (session) => `page log:\n${session.log.join('\n')}`;

  async function signIn(page, username, password) {
    await page.getByTestId('login-page').waitFor({ timeout: 30000 });
    await page.getByLabel('Username').fill(username);
    await page.getByLabel('Password', { exact: true }).fill(password);
    await page.getByRole('button', { name: 'Login', exact: true }).click();
  }

  test('an invitation accepted, then used to sign in', async () => {
    const shell = provisionedShell(server, hosted.url);
    const token = server.selfHosted.invite({ emailRequired: true });
    const session = await open(shell, `/invite/${token}`);
    const { page } = session;
    await page.getByTestId('invite-page').waitFor({ timeout: 30000 });
    await page.getByLabel('Email address').fill('  Invited@X.test ');
    await page.getByLabel('Choose a password').fill('s3cret');
    await page.getByLabel('Confirm password').fill('s3cret');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await page.getByTestId('login-success').waitFor({ timeout: 30000 });
    assert.equal(await page.getByTestId('login-success').textContent(), 'Account created successfully! You can now sign in.');
    assert.equal(new URL(page.url()).pathname, '/login');
    const [accept] = served('POST', `/api/v1/invite/accept/${token}`);
    assert.match(accept.headers['content-type'], /^multipart\/form-data; boundary=/);
    assert.match(accept.body, /name="email"\r\n\r\ninvited@x\.test\r\n/);
    assert.ok(server.selfHosted.state.users.has('invited@x.test'));

    await signIn(page, 'invited@x.test', 's3cret');
    await page.getByTestId('app-frame').waitFor({ timeout: 30000 });
    assert.equal(shell.keyring.user_info.username, 'invited@x.test', log(session));
    // Used once: the link is no good any more.
    await page.goto(`${site.url}/invite/${token}`);
    await page.getByTestId('invite-invalid').waitFor({ timeout: 30000 });
    assert.ok(await page.getByText('Invalid or expired invitation').isVisible());
  });

  describe('one user through password and code, a lapsed token and a refused refresh', () => {
    let shell, session, secret;

    before(async () => {
      secret = randomBase32Secret();
      server.selfHosted.addUser({ username: 'mfa@x.test', password: 'pw-1', mfaSecret: secret });
      shell = provisionedShell(server, hosted.url);
      session = await open(shell);
    });

    test('password and one-time code', async () => {
      const { page } = session;
      await signIn(page, 'mfa@x.test', 'pw-1');
      const code = page.getByLabel('Authentication Code');
      await code.waitFor({ timeout: 30000 });
      assert.equal(await page.getByTestId('login-error').textContent(), 'Two-factor code required');
      await code.fill(totp(secret));
      await page.getByRole('button', { name: 'Login', exact: true }).click();
      await page.getByTestId('app-frame').waitFor({ timeout: 30000 });

      const logins = served('POST', '/api/v1/auth/login').filter((r) => r.json.username === 'mfa@x.test');
      assert.deepEqual(
        logins.map((r) => Object.keys(r.json).sort()),
        [['password', 'username'], ['mfaCode', 'password', 'username']],
      );
      const issued = server.selfHosted.state.tokens;
      assert.ok(issued.has(shell.keyring.auth_token), 'the keyring holds a token the server issued');
      assert.equal(issued.get(shell.keyring.auth_token).username, 'mfa@x.test');
      assert.deepEqual(shell.keyring.user_info, { username: 'mfa@x.test', email: 'mfa@x.test' });
      assert.equal(await page.evaluate(() => sessionStorage.getItem('quorvane_jwt')), shell.keyring.auth_token);
    });

    test('a token the server let lapse: one refresh for the 401s, the request sent again', async () => {
      const { page } = session;
      const old = shell.keyring.auth_token;
      const invitation = server.selfHosted.invite({ email: 'friend@x.test', emailRequired: false });
      server.selfHosted.expireTokens();
      const before = server.requests.length;
      await page.goto(`${site.url}/invite/${invitation}`);
      await page.getByTestId('invite-page').waitFor({ timeout: 30000 });

      const since = server.requests.slice(before);
      const refreshes = since.filter((r) => r.path === '/api/v1/auth/refresh');
      assert.equal(refreshes.length, 1, log(session));
      assert.equal(refreshes[0].headers.authorization, `Bearer ${old}`);
      const fresh = shell.keyring.auth_token;
      assert.notEqual(fresh, old);
      const validations = since.filter((r) => r.path === `/api/v1/invite/validate/${invitation}`);
      assert.deepEqual(
        validations.map((r) => r.headers.authorization),
        [`Bearer ${old}`, `Bearer ${fresh}`],
      );
    });

    test('a refused refresh signs out on the server and empties the keyring', async () => {
      const { page } = session;
      const current = shell.keyring.auth_token;
      server.selfHosted.revokeTokens();
      const before = server.requests.length;
      await page.goto(`${site.url}/invite/${server.selfHosted.invite({ email: 'other@x.test', emailRequired: false })}`);
      await page.getByTestId('invite-invalid').waitFor({ timeout: 30000 });
      for (let waited = 0; shell.keyring.user_info !== null && waited < 10000; waited += 100) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.deepEqual(shell.keyring, { auth_token: null, refresh_token: null, user_info: null }, log(session));
      const since = server.requests.slice(before);
      assert.deepEqual(
        since.filter((r) => r.path.endsWith('/logout')).map((r) => [r.method, r.path, r.headers.authorization]),
        [
          ['POST', '/api/v1/auth/logout', `Bearer ${current}`],
          ['POST', '/logout', `Bearer ${current}`],
        ],
      );
      assert.equal(await page.evaluate(() => sessionStorage.getItem('quorvane_jwt')), null);

      await page.goto(`${site.url}/`);
      await page.getByTestId('login-page').waitFor({ timeout: 30000 });
    });
  });
});
