// First use in the whole web UI (entry script, providers, routes, in strict
// mode) for a user signed in to a self-hosted server answered through the
// fake shell's HTTP facility: the forced slides and the welcome flow.

import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeHttpAnswer } from '../test/fakeBridge.ts';
import { tokenExpiringIn, type FakeKeyring } from '../test/signinFakes.ts';
import { APP_CONFIG, SelfHostedPage, SERVER, text, trackRoots, type Route, type Routes } from '../test/selfHostedPage.ts';
import { createHmac } from 'node:crypto';

vi.mock('react-dom/client', async (original) => trackRoots(await original()));

const page = new SelfHostedPage();
let keyring: FakeKeyring;
const start = (path: string, routes?: Routes) => page.start(path, routes);
beforeEach(() => {
  page.setUp();
  ({ keyring } = page);
});
afterEach(() => page.tearDown());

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

const posted = (path: string) => page.requests.filter((r) => r.method === 'POST' && r.url === `${SERVER}${path}`);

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
    await waitFor(() => expect(page.requests.some((r) => r.url.endsWith('/api/v1/config/app-config'))).toBe(true));
    expect(screen.queryByTestId('onboarding-slide-welcome')).toBeNull();
    expect(sessionStorage.getItem('onboarding::bypass-all')).toBe('true');
    expect(localStorage.getItem('onboarding::completed')).toBe('true');
  });
});
