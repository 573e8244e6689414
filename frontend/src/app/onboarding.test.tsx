// First use in the whole web UI (entry script, providers, routes, in strict
// mode) for a user signed in to a self-hosted server answered through the
// fake shell's HTTP facility: the forced slides and the welcome flow.

import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge, type FakeHttpAnswer, type FakeHttpRequest } from '../test/fakeBridge.ts';
import { servePublic } from '../test/pageFiles.ts';
import { installKeyring, tokenExpiringIn, type FakeKeyring } from '../test/signinFakes.ts';
import { createHmac } from 'node:crypto';

// Every root the entry script makes, so that each test's page goes away with the test.
const roots = vi.hoisted(() => [] as { unmount(): void }[]);
vi.mock('react-dom/client', async (importOriginal) => {
  const actual = await importOriginal<typeof import('react-dom/client')>();
  return {
    ...actual,
    createRoot: (...args: Parameters<typeof actual.createRoot>) => {
      const root = actual.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
});

const SERVER = 'https://pdf.example.test';
const APP_CONFIG = { enableLogin: true, dependenciesReady: true };
const INDEX_HTML = '<!doctype html><html><body><div id="root"></div></body></html>';

type Route = (request: FakeHttpRequest) => FakeHttpAnswer | undefined;

let bridge: FakeBridge;
let keyring: FakeKeyring;
let requests: FakeHttpRequest[];

function text(body: Uint8Array): string {
  return new TextDecoder().decode(body);
}

function serve(routes: Record<string, Route | FakeHttpAnswer>) {
  requests = bridge.http((request) => {
    const path = request.url.startsWith(SERVER) ? request.url.slice(SERVER.length).split('?')[0]! : request.url;
    const route = routes[`${request.method} ${path}`];
    const answer = typeof route === 'function' ? route(request) : route;
    if (answer) return answer;
    if (path === '/api/v1/config/app-config') return { status: 200, body: APP_CONFIG };
    return { status: 404, body: { error: 'not found' } };
  });
}

async function start(path: string, routes: Record<string, Route | FakeHttpAnswer> = {}) {
  window.history.replaceState(null, '', path);
  document.body.innerHTML = '<div id="root"></div>';
  serve(routes);
  vi.resetModules();
  await act(async () => {
    await import('./main.tsx');
  });
}

beforeEach(() => {
  bridge = installFakeBridge();
  keyring = installKeyring(bridge);
  // The page's own origin: the app scheme answers the entry page for unknown paths.
  bridge.onPage(async (url) => (url.includes('/locales/') ? servePublic(new URL(url, 'app://localhost').pathname) : new Response(INDEX_HTML, { status: 200 })));
  bridge.handle('is_first_launch', () => false);
  bridge.handle('get_connection_config', () => ({ mode: 'selfhosted', server_config: { url: SERVER }, lock_connection_mode: true }));
  bridge.handle('get_device_id', () => 'dev-1');
  bridge.handle('pop_opened_files', () => []);
  bridge.handle('is_default_pdf_handler', () => true);
  for (const level of ['log', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  await act(async () => {
    for (const root of roots.splice(0)) root.unmount();
  });
  document.body.innerHTML = '';
  window.history.replaceState(null, '', '/');
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });


/** The current RFC 6238 code (SHA-1, 30 s, six digits) of a base32 secret. */
function totp(secret: string): string {
  let bits = '';
  for (const char of secret) bits += 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567'.indexOf(char).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g)!.map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(Date.now() / 30000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1]! & 15;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

const posted = (path: string) => requests.filter((r) => r.method === 'POST' && r.url === `${SERVER}${path}`);

/** Signed in as alice (or the given user) with these account data. */
async function startSignedIn(path: string, account: Record<string, unknown>, routes: Record<string, Route | FakeHttpAnswer> = {}, config: Record<string, unknown> = { isAdmin: false, enableAnalytics: false }) {
  keyring.authToken = tokenExpiringIn(900);
  keyring.userInfo = { username: 'alice', email: null };
  await start(path, {
    'GET /api/v1/config/app-config': { status: 200, body: { ...APP_CONFIG, ...config } },
    'GET /api/v1/proprietary/ui-data/account': { status: 200, body: { username: 'alice', changeCredsFlag: false, ...account } },
    'GET /api/v1/proprietary/ui-data/login': { status: 200, body: { showDefaultCredentials: false } },
    'GET /api/v1/ui-data/footer-info': { status: 200, body: {} },
    ...routes,
  });
}

describe('onboarding in the web UI', () => {
  it('first login with the default credentials: the built-in password is tried, then the current-password field appears; success signs out', async () => {
    const changes: string[] = [];
    await startSignedIn(
      '/',
      { changeCredsFlag: true, settings: '{"mfaRequired":"true"}' },
      {
        'GET /api/v1/proprietary/ui-data/login': { status: 200, body: { showDefaultCredentials: true } },
        'POST /api/v1/user/change-password-on-login': (request) => {
          const body = text(request.body);
          changes.push(body);
          return body.includes('mossgate')
            ? { status: 400, body: { message: 'Current password is incorrect' } }
            : { status: 200, body: { message: 'Password changed' } };
        },
        'POST /api/v1/auth/logout': { status: 200, body: {} },
      },
    );
    // Password before MFA.
    await screen.findByTestId('onboarding-slide-first-login');
    expect(screen.queryByTestId('onboarding-slide-mfa-setup')).toBeNull();
    expect(screen.getByText('alice').tagName).toBe('STRONG');
    expect(screen.queryByTestId('first-login-current')).toBeNull();
    const button = screen.getByTestId('first-login-submit') as HTMLButtonElement;
    type('New Password', 'brand-new-1');
    expect(button.disabled).toBe(true);
    type('Confirm New Password', 'brand-new-1');
    fireEvent.click(button);
    await screen.findByText('Current password is incorrect');
    expect(changes[0]).toMatch(/name="currentPassword"\r\n\r\nmossgate\r\n/);

    type('Current Password', 'my-own-old');
    fireEvent.click(button);
    await screen.findByText('Password changed successfully! Please log in again.');
    expect(changes[1]).toMatch(/name="currentPassword"\r\n\r\nmy-own-old\r\n/);
    expect(changes[1]).toMatch(/name="newPassword"\r\n\r\nbrand-new-1\r\n/);
    // After the pause, the account logout signs out.
    await waitFor(() => expect(keyring.authToken).toBeNull(), { timeout: 10000 });
  });

  it('MFA setup: a wrong code keeps the slide without a refresh; the right one enables MFA and the flow moves past welcome', async () => {
    const secret = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
    const codes: unknown[] = [];
    await startSignedIn('/', { settings: '{"mfaRequired":"TRUE"}' }, {
      'GET /api/v1/auth/mfa/setup': { status: 200, body: { secret, otpauthUri: `otpauth://totp/TevkPDF:alice?secret=${secret}` } },
      'POST /api/v1/auth/mfa/enable': (request) => {
        const { code } = JSON.parse(text(request.body)) as { code: string };
        codes.push(code);
        return code === totp(secret) ? { status: 200, body: { enabled: true } } : { status: 401, body: { error: 'Invalid authentication code' } };
      },
    });
    await screen.findByTestId('onboarding-slide-mfa-setup');
    expect(((await screen.findByTestId('mfa-secret')) as HTMLInputElement).value).toBe(secret);
    type('Authentication code', '000000');
    fireEvent.click(screen.getByTestId('mfa-enable'));
    await screen.findByText('Invalid authentication code');
    expect(posted('/api/v1/auth/refresh')).toEqual([]);
    expect(keyring.authToken).not.toBeNull();

    type('Authentication code', totp(secret));
    fireEvent.click(screen.getByTestId('mfa-enable'));
    // The flow stood on welcome: enabling moves it on to the tour overview.
    await screen.findByTestId('onboarding-slide-tour-overview');
    expect(codes).toHaveLength(2);
    expect(posted('/api/v1/auth/mfa/setup/cancel')).toEqual([]);
    fireEvent.click(screen.getByTestId('onboarding-skip-tour'));
    await waitFor(() => expect(screen.queryByTestId('onboarding-slide-tour-overview')).toBeNull());
    expect(localStorage.getItem('onboarding::completed')).toBe('true');
  });

  it('an administrator answers the analytics choice first, then sees welcome alone', async () => {
    let enableAnalytics: boolean | null = null;
    await startSignedIn('/', {}, {
      'GET /api/v1/config/app-config': () => ({ status: 200, body: { ...APP_CONFIG, isAdmin: true, enableAnalytics } }),
      'POST /api/v1/settings/update-enable-analytics': (request) => {
        enableAnalytics = /name="enabled"\r\n\r\ntrue\r\n/.test(text(request.body));
        return { status: 200, body: {} };
      },
    }, {});
    await screen.findByTestId('onboarding-slide-analytics-choice');
    fireEvent.click(screen.getByTestId('analytics-no'));
    await screen.findByTestId('onboarding-slide-welcome');
    expect(enableAnalytics).toBe(false);
    expect(screen.queryByRole('img', { name: /Step/ })).toBeNull();
    fireEvent.click(screen.getByTestId('onboarding-next'));
    await waitFor(() => expect(screen.queryByTestId('onboarding-slide-welcome')).toBeNull());
  });

  it('?bypassOnboarding=TRUE shows nothing and marks onboarding completed for the session', async () => {
    await startSignedIn('/?bypassOnboarding=TRUE', { changeCredsFlag: false });
    await screen.findByTestId('app-frame');
    await waitFor(() => expect(requests.some((r) => r.url.endsWith('/api/v1/config/app-config'))).toBe(true));
    expect(screen.queryByTestId('onboarding-slide-welcome')).toBeNull();
    expect(sessionStorage.getItem('onboarding::bypass-all')).toBe('true');
    expect(localStorage.getItem('onboarding::completed')).toBe('true');
  });
});
