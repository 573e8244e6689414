// The sign-in pages in the whole web UI (entry script, providers, routes, in
// strict mode), against a self-hosted server answered through the fake
// shell's HTTP facility.

import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge, FakeHttpRequest } from '../test/fakeBridge.ts';
import { servePublic } from '../test/pageFiles.ts';
import { tokenExpiringIn, type FakeKeyring } from '../test/signinFakes.ts';
import { INDEX_HTML, SelfHostedPage, SERVER, text, trackRoots, type Routes } from '../test/selfHostedPage.ts';

vi.mock('react-dom/client', async (original) => trackRoots(await original()));

const page = new SelfHostedPage();
let bridge: FakeBridge;
let keyring: FakeKeyring;
const start = (path: string, routes?: Routes) => page.start(path, routes);
beforeEach(() => {
  page.setUp();
  ({ bridge, keyring } = page);
});
afterEach(() => page.tearDown());

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });

describe('sign-in pages in the web UI', () => {
  it('a user without a session is sent to sign in; password, then the one-time code', async () => {
    const token = tokenExpiringIn(900);
    const logins: unknown[] = [];
    await start('/', {
      'GET /api/v1/proprietary/ui-data/login': { status: 200, body: { loginMethod: 'normal', providerList: {} } },
      'POST /api/v1/auth/login': (request) => {
        const body = JSON.parse(text(request.body)) as { mfaCode?: string };
        logins.push(body);
        return body.mfaCode === '123456'
          ? { status: 200, body: { session: { access_token: token, expires_in: 900 }, user: { username: 'alice', email: 'alice@x.test' } } }
          : { status: 401, body: { error: 'mfa_required', message: 'Two-factor code required' } };
      },
    });
    await screen.findByTestId('login-page');
    expect(window.location.pathname).toBe('/login');
    expect(screen.queryByText('Login with email')).toBeNull();
    expect(screen.queryByLabelText('Authentication Code')).toBeNull();

    type('Username', ' alice ');
    type('Password', 'pw');
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    expect((await screen.findByTestId('login-error')).textContent).toBe('Two-factor code required');
    type('Authentication Code', '12a3b4c56789');
    expect(field('Authentication Code').value).toBe('123456');
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));

    await screen.findByTestId('app-frame');
    expect(window.location.pathname).toBe('/');
    expect(logins).toEqual([
      { username: 'alice', password: 'pw' },
      { username: 'alice', password: 'pw', mfaCode: '123456' },
    ]);
    expect(keyring.authToken).toBe(token);
    expect(keyring.userInfo).toEqual({ username: 'alice', email: 'alice@x.test' });
    expect(sessionStorage.getItem('quorvane_jwt')).toBe(token);
  });

  it('a restart with the token and the user kept goes straight to the workbench, sending the token', async () => {
    keyring.authToken = tokenExpiringIn(900);
    keyring.userInfo = { username: 'alice', email: null };
    await start('/', { 'GET /api/v1/ui-data/footer-info': { status: 200, body: {} } });
    await screen.findByTestId('app-frame');
    expect(window.location.pathname).toBe('/');
    await waitFor(() => expect(page.requests.some((r) => r.url === `${SERVER}/api/v1/config/app-config`)).toBe(true));
    expect(sessionStorage.getItem('quorvane_jwt')).toBe(keyring.authToken);
  });

  it('the server answering nothing shows "Backend not found" until Retry finds it', async () => {
    let up = false;
    bridge.onPage(async (url) => {
      if (url.includes('/locales/')) return servePublic(new URL(url, 'app://localhost').pathname);
      if (!up) throw new TypeError('Failed to fetch');
      return new Response(INDEX_HTML, { status: 200 });
    });
    await start('/');
    await screen.findByTestId('backend-not-found');
    expect(screen.getByText('Backend not found')).toBeTruthy();
    up = true;
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByTestId('login-page');
  });

  it('an invitation with a fixed address: the token as one path segment, no e-mail sent, then the sign-in page says so', async () => {
    const accepted: FakeHttpRequest[] = [];
    await start('/invite/a%2Fb%3Fc', {
      'GET /api/v1/invite/validate/a%2Fb%3Fc': { status: 200, body: { email: 'inv@x.test', emailRequired: false, expiresAt: '2031-03-04T17:05:00Z' } },
      'POST /api/v1/invite/accept/a%2Fb%3Fc': (request) => {
        accepted.push(request);
        return { status: 201, body: '' };
      },
      'GET /api/v1/proprietary/ui-data/login': { status: 200, body: {} },
    });
    await screen.findByTestId('invite-page');
    expect(screen.getByTestId('invite-account').textContent).toContain('inv@x.test');
    expect(screen.queryByLabelText('Email address')).toBeNull();
    type('Choose a password', 'x');
    type('Confirm password', 'y');
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect((await screen.findByTestId('invite-error')).textContent).toBe('Passwords do not match');
    type('Confirm password', 'x');
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect((await screen.findByTestId('login-success')).textContent).toBe(
      'Account created successfully! You can now sign in.',
    );
    expect(accepted).toHaveLength(1);
    const form = text(accepted[0]!.body);
    expect(form).toContain('name="password"\r\n\r\nx\r\n');
    expect(form).not.toContain('name="email"');
  });

  it("an invitation the server refuses shows the server's text", async () => {
    await start('/invite/gone', {
      'GET /api/v1/invite/validate/gone': { status: 410, body: { error: 'This invitation has expired' } },
    });
    await screen.findByTestId('invite-invalid');
    expect(screen.getByText('This invitation has expired')).toBeTruthy();
  });

  it('the callback page takes the token from the fragment and drops the fragment from the history', async () => {
    const token = tokenExpiringIn(900);
    keyring.userInfo = { username: 'alice', email: null };
    const seen: string[] = [];
    const replace = window.history.replaceState.bind(window.history);
    vi.spyOn(window.history, 'replaceState').mockImplementation((state, unused, url) => {
      if (url !== undefined && url !== null) seen.push(String(url));
      replace(state, unused, url);
    });
    await start(`/auth/callback?x=1#access_token=${token}&token_type=bearer`);
    await screen.findByTestId('app-frame');
    expect(window.location.hash).toBe('');
    expect(seen.filter((url) => url.includes('access_token'))).toEqual([`/auth/callback?x=1#access_token=${token}&token_type=bearer`]);
    expect(sessionStorage.getItem('quorvane_jwt')).toBe(token);
  });

  it('the callback page after a sign-out goes back to sign in', async () => {
    sessionStorage.setItem('quorvane_sso_auto_login_logged_out', '1');
    await start('/auth/callback#access_token=x', { 'GET /api/v1/proprietary/ui-data/login': { status: 200, body: {} } });
    expect((await screen.findByTestId('login-error')).textContent).toBe(
      'You have been signed out. Please sign in again.',
    );
  });

  it('one provider, sign-on only, automatic: starts once in the system browser, counted', async () => {
    const opened: string[] = [];
    bridge.handle('plugin:shell|open', ({ path }) => {
      opened.push(String(path));
      return null;
    });
    await start('/login', {
      'GET /api/v1/proprietary/ui-data/login': {
        status: 200,
        body: { loginMethod: 'oauth2', ssoAutoLogin: true, providerList: { '/oauth2/authorization/keycloak': 'Keycloak' } },
      },
    });
    await waitFor(() => expect(opened).toHaveLength(1));
    expect(opened[0]).toMatch(/^https:\/\/pdf\.example\.test\/oauth2\/authorization\/keycloak\?shell=1&nonce=[0-9a-f-]{36}$/);
    expect(sessionStorage.getItem('quorvane_sso_auto_login_attempts')).toBe('1');
    const button = screen.getByRole('button', { name: 'Sign in with Keycloak' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByLabelText('Username')).toBeNull();
    // Still only one start, in spite of strict mode's second run of effects.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(opened).toHaveLength(1);
  });

  it('sign-up: the confirmation opens from 4 characters and a short password is refused', async () => {
    await start('/signup');
    await screen.findByTestId('signup-page');
    type('Email', 'n@x.test');
    type('Password', '12345');
    type('Confirm password', '12345');
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    expect(await screen.findByText('Password must be at least 6 characters long')).toBeTruthy();
    type('Password', '123');
    expect(field('Confirm password').value).toBe('');
    expect(page.requests.filter((r) => r.url.endsWith('/api/v1/user/register'))).toEqual([]);
  });

  it('sign-up: Enter submits from any field, once, and a created account goes to sign in', async () => {
    await start('/signup', {
      'POST /api/v1/user/register': { status: 201, body: { user: { username: 'n@x.test' } } },
      'GET /api/v1/proprietary/ui-data/login': { status: 200, body: {} },
    });
    await screen.findByTestId('signup-page');
    fireEvent.keyDown(field('Email'), { key: 'Enter' });
    expect(await screen.findByText('Email is required')).toBeTruthy();
    expect(screen.getByText('Password is required')).toBeTruthy();
    type('Email', ' n@x.test ');
    type('Password', 'secret');
    type('Confirm password', 'secret');
    fireEvent.keyDown(field('Confirm password'), { key: 'Enter' });
    fireEvent.keyDown(field('Confirm password'), { key: 'Enter' });
    await screen.findByTestId('login-page');
    const registrations = page.requests.filter((r) => r.url.endsWith('/api/v1/user/register'));
    expect(registrations.map((r) => JSON.parse(text(r.body)) as unknown)).toEqual([{ username: 'n@x.test', password: 'secret' }]);
  });
});
