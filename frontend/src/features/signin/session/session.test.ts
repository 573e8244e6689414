import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge, type FakeHttpAnswer, type FakeHttpRequest } from '../../../test/fakeBridge.ts';
import { buildApiClient } from '../../../lib/http/apiClient.ts';
import { setAuthSession } from '../../../lib/http/apiClientSetup.ts';
import { plainHttpClient } from '../../../lib/http/plainHttpClient.ts';
import type { ConnectionConfig } from '../../../lib/bridge/shellCommands.ts';
import { AuthService, SSO_TEXTS, authSessionOf, type AuthServiceDeps } from './api/authService.ts';
import { adaptiveTimings, isTokenExpiringSoon, tokenExpiry } from './api/jwt.ts';
import { SpringAuthClient } from './api/springAuthClient.ts';
import { accountLogout } from './api/accountLogout.ts';
import { installKeyring, keyringCalls, makeToken, settle, tokenExpiringIn, type FakeKeyring } from '../../../test/signinFakes.ts';

const SERVER = 'https://pdf.example.test';
const SELF_HOSTED: ConnectionConfig = { mode: 'selfhosted', server_config: { url: `${SERVER}/` }, lock_connection_mode: false };
const NOW = Date.UTC(2030, 0, 1, 12, 0, 0);

let bridge: FakeBridge;
let keyring: FakeKeyring;
let pageRequests: { url: string; init: RequestInit | undefined }[];

beforeEach(() => {
  bridge = installFakeBridge();
  keyring = installKeyring(bridge);
  pageRequests = [];
  bridge.onPage((url, init) => {
    pageRequests.push({ url, init });
    return new Response('{}', { status: 200 });
  });
  for (const level of ['log', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  setAuthSession(null);
  vi.useRealTimers();
  window.history.replaceState(null, '', '/');
});

function connection(config: ConnectionConfig = SELF_HOSTED) {
  return {
    getCurrentConfig: async () => config,
    getCurrentMode: async () => config.mode,
    getServerConfig: async () => config.server_config,
    switchToSelfHosted: vi.fn(async () => {}),
  };
}

function service(deps: Partial<AuthServiceDeps> = {}, config: ConnectionConfig = SELF_HOSTED) {
  const conn = connection(config);
  const backend = { initializeExternalBackend: vi.fn() };
  const auth = new AuthService({
    connection: conn,
    backend,
    refreshClient: plainHttpClient,
    randomUUID: () => 'nonce-1',
    hostedAuth: () => ({ baseUrl: '', apiKey: '' }),
    ...deps,
  });
  return { auth, conn, backend };
}

describe('token claims', () => {
  const now = NOW;
  const secs = Math.floor(now / 1000);
  it.each([
    ['one part', 'abc', 30, true],
    ['payload not base64', 'x.@@@.y', 30, true],
    ['payload not JSON', `x.${btoa('nope')}.y`, 30, true],
    ['payload not an object', `x.${btoa('[1]')}.y`, 30, true],
    ['no exp', makeToken({ sub: 'a' }), 30, true],
    ['exp as text', makeToken({ exp: String(secs + 3600) }), 30, true],
    ['already expired', makeToken({ exp: secs - 1 }), 30, true],
    ['exp inside the leeway', makeToken({ exp: secs + 30 }), 30, true],
    ['exp just past the leeway', makeToken({ exp: secs + 31 }), 30, false],
    ['negative leeway counts as none', makeToken({ exp: secs + 1 }), -100, false],
    ['url-safe alphabet and no padding', makeToken({ exp: secs + 3600, name: '??>>~~' }), 30, false],
  ])('%s: expiring %#', (_name, token, leeway, expiring) => {
    expect(isTokenExpiringSoon(token, leeway, now)).toBe(expiring);
  });

  it('expiry for the session: exp when positive, else an hour from now', () => {
    expect(tokenExpiry(makeToken({ exp: secs + 90 }), now)).toEqual({ expiresAt: (secs + 90) * 1000, expiresIn: 90 });
    expect(tokenExpiry(makeToken({ exp: 0 }), now)).toEqual({ expiresAt: now + 3600000, expiresIn: 3600 });
    expect(tokenExpiry('garbage', now)).toEqual({ expiresAt: now + 3600000, expiresIn: 3600 });
    expect(tokenExpiry(makeToken({ exp: secs - 10 }), now).expiresIn).toBe(0);
  });

  it.each([
    ['15 minutes', 900, { checkIntervalMs: 60000, refreshThresholdMs: 225000 }],
    ['2 minutes', 120, { checkIntervalMs: 20000, refreshThresholdMs: 30000 }],
    ['10 seconds', 10, { checkIntervalMs: 5000, refreshThresholdMs: 30000 }],
    ['a day', 86400, { checkIntervalMs: 60000, refreshThresholdMs: 300000 }],
  ])('adaptive timings for a lifetime of %s', (_name, lifetime, timings) => {
    expect(adaptiveTimings(makeToken({ iat: secs, exp: secs + lifetime }))).toEqual(timings);
  });

  it('adaptive timings need both claims', () => {
    expect(adaptiveTimings(makeToken({ exp: secs + 100 }))).toBeNull();
    expect(adaptiveTimings('garbage')).toBeNull();
  });
});

describe('token storage', () => {
  it('a valid token is read from the keyring once and then from the cache', async () => {
    keyring.authToken = tokenExpiringIn(3600);
    const { auth } = service();
    for (let i = 0; i < 5; i++) expect(await auth.getAuthToken()).toBe(keyring.authToken);
    expect(bridge.callsOf('get_auth_token')).toHaveLength(1);
  });

  it('a token without exp is read again from the keyring on every call', async () => {
    keyring.authToken = makeToken({ sub: 'a' });
    const { auth } = service();
    for (let i = 0; i < 3; i++) expect(await auth.getAuthToken()).toBe(keyring.authToken);
    expect(bridge.callsOf('get_auth_token')).toHaveLength(3);
  });

  it('falls back to the page session when the keyring fails or is empty, and answers null for blanks', async () => {
    const { auth } = service();
    sessionStorage.setItem('quorvane_jwt', 'from-session');
    keyring.failing.add('get_auth_token');
    expect(await auth.getAuthToken()).toBe('from-session');
    keyring.failing.clear();
    sessionStorage.setItem('quorvane_jwt', '   ');
    expect(await service().auth.getAuthToken()).toBeNull();
  });

  it.each(['save_auth_token', 'save_refresh_token'])('a save goes on past a failing %s', async (failing) => {
    keyring.failing.add(failing);
    localStorage.setItem('quorvane_refresh_token', 'legacy');
    const { auth } = service();
    const events: Event[] = [];
    window.addEventListener('jwt-available', (event) => events.push(event), { once: true });
    await auth.saveTokenEverywhere('tok-1', 'ref-1');
    expect(sessionStorage.getItem('quorvane_jwt')).toBe('tok-1');
    expect(keyring.authToken).toBe(failing === 'save_auth_token' ? null : 'tok-1');
    expect(keyring.refreshToken).toBe(failing === 'save_refresh_token' ? null : 'ref-1');
    expect(localStorage.getItem('quorvane_refresh_token')).toBeNull();
    expect(events).toHaveLength(1);
    expect(await auth.getAuthToken()).toBe('tok-1');
  });

  it('refuses a blank token and saves nothing', async () => {
    const { auth } = service();
    await expect(auth.saveTokenEverywhere('  ')).rejects.toThrow('Invalid token');
    expect(keyringCalls(bridge)).toEqual([]);
  });

  it.each(['clear_auth_token', 'clear_refresh_token', 'clear_user_info'])('a local clear goes on past a failing %s', async (failing) => {
    Object.assign(keyring, { authToken: 'a', refreshToken: 'r', userInfo: { username: 'u', email: null } });
    keyring.failing.add(failing);
    sessionStorage.setItem('quorvane_jwt', 'a');
    localStorage.setItem('quorvane_jwt', 'a');
    localStorage.setItem('quorvane_refresh_token', 'r');
    const { auth } = service();
    await auth.localClearAuth();
    expect(keyringCalls(bridge)).toEqual(['clear_auth_token', 'clear_refresh_token', 'clear_user_info']);
    expect([keyring.authToken, keyring.refreshToken, keyring.userInfo]).toEqual([
      failing === 'clear_auth_token' ? 'a' : null,
      failing === 'clear_refresh_token' ? 'r' : null,
      failing === 'clear_user_info' ? { username: 'u', email: null } : null,
    ]);
    // The page session's copy goes too, so no later request carries the old token.
    expect(sessionStorage.getItem('quorvane_jwt')).toBeNull();
    expect(localStorage.getItem('quorvane_jwt')).toBeNull();
    expect(localStorage.getItem('quorvane_refresh_token')).toBeNull();
    expect(await auth.getAuthToken()).toBe(failing === 'clear_auth_token' ? 'a' : null);
  });
});

describe('start-up restore', () => {
  it.each([
    ['on /login with a session token: left alone', '/login', true, true, 'kept'],
    ['on /login without one: cleared', '/login', false, true, 'cleared'],
    ['on /setup without one: cleared', '/setup/x', false, true, 'cleared'],
    ['elsewhere with token and user: restored', '/', false, true, 'restored'],
    ['elsewhere with a token but no user: cleared', '/', false, false, 'cleared'],
  ])('%s', async (_name, path, sessionHasToken, hasUser, outcome) => {
    keyring.authToken = tokenExpiringIn(3600);
    keyring.userInfo = hasUser ? { username: 'alice', email: 'a@x.test' } : null;
    if (sessionHasToken) sessionStorage.setItem('quorvane_jwt', 'in-flow');
    const events: Event[] = [];
    const onEvent = (event: Event) => events.push(event);
    window.addEventListener('jwt-available', onEvent);
    const { auth } = service();
    await auth.initializeAuthState(path);
    window.removeEventListener('jwt-available', onEvent);
    if (outcome === 'kept') {
      expect(keyringCalls(bridge)).toEqual([]);
      expect(sessionStorage.getItem('quorvane_jwt')).toBe('in-flow');
    } else if (outcome === 'restored') {
      expect(sessionStorage.getItem('quorvane_jwt')).toBe(keyring.authToken);
      expect(await auth.getUserInfo()).toEqual({ username: 'alice', email: 'a@x.test' });
      expect(events).toHaveLength(1);
    } else {
      expect(keyring.authToken).toBeNull();
      expect(sessionStorage.getItem('quorvane_jwt')).toBeNull();
      expect(events).toHaveLength(0);
    }
  });
});

describe('self-hosted refresh', () => {
  function selfHostedClient(answer: (request: FakeHttpRequest) => FakeHttpAnswer | Promise<FakeHttpAnswer>) {
    const { auth } = service();
    setAuthSession(authSessionOf(auth));
    const conn = connection();
    const backend = { isBackendHealthy: () => true, checkBackendHealth: async () => true };
    const requests = bridge.http(answer);
    const client = buildApiClient({
      connection: conn,
      router: { getBaseUrl: async () => SERVER },
      backend,
      deviceId: () => null,
      showToast: () => {},
      errorHandler: () => true,
    });
    return { auth, client, requests };
  }

  it('three concurrent 401s share one refresh and are sent again with the new token', async () => {
    keyring.authToken = tokenExpiringIn(3600);
    keyring.userInfo = { username: 'alice', email: null };
    const fresh = tokenExpiringIn(7200);
    let release: () => void = () => {};
    const refreshGate = new Promise<void>((resolve) => (release = resolve));
    const { client, requests } = selfHostedClient(async (request) => {
      if (request.url.endsWith('/api/v1/auth/refresh')) {
        await refreshGate;
        return { status: 200, body: { session: { access_token: fresh, expires_in: 7200 } } };
      }
      return request.headers.Authorization === `Bearer ${fresh}` ? { status: 200, body: { ok: request.url } } : { status: 401, body: {} };
    });
    const pending = ['/a', '/b', '/c'].map((path) => client.get(`/api/v1${path}`));
    await vi.waitFor(() => expect(requests.filter((r) => r.url.endsWith('/refresh'))).toHaveLength(1));
    release();
    const answers = await Promise.all(pending);
    expect(answers.map((a) => a.data)).toEqual(['a', 'b', 'c'].map((p) => ({ ok: `${SERVER}/api/v1/${p}` })));
    expect(requests.filter((r) => r.url.endsWith('/refresh'))).toHaveLength(1);
    const refresh = requests.find((r) => r.url.endsWith('/refresh'))!;
    expect(refresh).toMatchObject({ method: 'POST', url: `${SERVER}/api/v1/auth/refresh` });
    expect(new TextDecoder().decode(refresh.body)).toBe('{}');
    expect(keyring.authToken).toBe(fresh);
  });

  it.each([
    ['session.access_token', (t: string) => ({ session: { access_token: t } })],
    ['a top-level access_token', (t: string) => ({ access_token: t })],
    ['only a top-level token', (t: string) => ({ token: t })],
  ])('accepts the new token as %s', async (_name, body) => {
    keyring.authToken = tokenExpiringIn(3600);
    const { auth } = service();
    bridge.http(() => ({ status: 200, body: body('new-token') }));
    expect(await auth.refreshToken(SERVER)).toBe(true);
    expect(keyring.authToken).toBe('new-token');
    expect(sessionStorage.getItem('quorvane_jwt')).toBe('new-token');
  });

  it.each([
    ['no token in the answer', { status: 200, body: { user: {} } }],
    ['a refusal', { status: 401, body: { error: 'expired' } }],
    ['an answer that is not JSON', { status: 200, body: '<html>' }],
  ])('%s signs out on the server and locally', async (_name, answer) => {
    const old = tokenExpiringIn(3600);
    keyring.authToken = old;
    keyring.userInfo = { username: 'alice', email: null };
    const { auth } = service();
    bridge.http(() => answer as FakeHttpAnswer);
    expect(await auth.refreshToken(SERVER)).toBe(false);
    expect(pageRequests.map((r) => [r.url, r.init?.method, (r.init?.headers as Record<string, string>).Authorization, r.init?.credentials])).toEqual([
      [`${SERVER}/api/v1/auth/logout`, 'POST', `Bearer ${old}`, 'include'],
      [`${SERVER}/logout`, 'POST', `Bearer ${old}`, 'include'],
    ]);
    expect([keyring.authToken, keyring.userInfo]).toEqual([null, null]);
  });

  it('without a token there is nothing to refresh and nobody is signed out', async () => {
    const { auth } = service();
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    expect(await auth.refreshToken(SERVER)).toBe(false);
    expect(requests).toHaveLength(0);
    expect(pageRequests).toHaveLength(0);
  });

  it('the second server logout runs when the first fails', async () => {
    keyring.authToken = tokenExpiringIn(3600);
    bridge.onPage((url) => {
      pageRequests.push({ url, init: undefined });
      if (url.endsWith('/api/v1/auth/logout')) throw new TypeError('network down');
      return new Response('', { status: 500 });
    });
    const { auth } = service();
    await auth.logout();
    expect(pageRequests.map((r) => r.url)).toEqual([`${SERVER}/api/v1/auth/logout`, `${SERVER}/logout`]);
    expect(keyring.authToken).toBeNull();
  });

  it('the hosted grant is off while its address or key is not set: nothing is sent', async () => {
    keyring.refreshToken = 'r';
    for (const settings of [{ baseUrl: '', apiKey: 'k' }, { baseUrl: 'https://auth.example.test', apiKey: '' }]) {
      const { auth } = service({ hostedAuth: () => settings });
      expect(await auth.refreshSupabaseToken(settings.baseUrl)).toBe(false);
    }
    expect(pageRequests).toHaveLength(0);
  });

  it('the hosted grant, when set, posts the refresh token with the key and keeps both new tokens', async () => {
    keyring.refreshToken = 'r-old';
    bridge.onPage((url, init) => {
      pageRequests.push({ url, init });
      return new Response(JSON.stringify({ access_token: 'a-new', refresh_token: 'r-new' }), { status: 200 });
    });
    const { auth } = service({ hostedAuth: () => ({ baseUrl: 'https://auth.example.test', apiKey: 'k-1' }) });
    expect(await auth.refreshSupabaseToken('https://auth.example.test/')).toBe(true);
    expect(pageRequests[0]!.url).toBe('https://auth.example.test/auth/v1/token?grant_type=refresh_token');
    expect(pageRequests[0]!.init?.headers).toEqual({ apikey: 'k-1', 'Content-Type': 'application/json' });
    expect(JSON.parse(String(pageRequests[0]!.init?.body))).toEqual({ refresh_token: 'r-old' });
    expect([keyring.authToken, keyring.refreshToken]).toEqual(['a-new', 'r-new']);
  });
});

describe('single sign-on through the system browser', () => {
  const link = (query: string, fragment = '') => `tevkpdf://auth/callback?${query}${fragment ? `#${fragment}` : ''}`;

  function start(meAnswer: () => Response = () => Response.json({ user: { username: 'alice', email: 'alice@x.test' } })) {
    vi.useFakeTimers({ now: NOW });
    const opened: string[] = [];
    bridge.handle('plugin:shell|open', ({ path }) => {
      opened.push(String(path));
      return null;
    });
    bridge.onPage((url, init) => {
      pageRequests.push({ url, init });
      return meAnswer();
    });
    const { auth, conn, backend } = service();
    const outcome = auth.loginWithSelfHostedOAuth('/oauth2/authorization/keycloak', `${SERVER}///`).then(
      (user) => ({ user }),
      (error: Error) => ({ error: error.message }),
    );
    return { auth, conn, backend, opened, outcome };
  }

  it('listens before it opens the browser, with the desktop marker and the nonce in the address', async () => {
    const { opened } = start();
    await settle();
    expect(bridge.listenerCount('deep-link')).toBe(1);
    expect(opened).toEqual([`${SERVER}/oauth2/authorization/keycloak?shell=1&nonce=nonce-1`]);
    expect(sessionStorage.getItem('oauth_nonce')).toBe('nonce-1');
  });

  it('completes with the matching link: user read with the token, kept, server remembered', async () => {
    const { outcome, conn, backend } = start();
    await settle();
    bridge.emit('deep-link', link('type=sso-selfhosted&access_token=tok-9&nonce=nonce-1'));
    expect(await outcome).toEqual({ user: { username: 'alice', email: 'alice@x.test' } });
    expect(pageRequests[0]!.url).toBe(`${SERVER}/api/v1/auth/me`);
    expect(pageRequests[0]!.init?.headers).toEqual({ Authorization: 'Bearer tok-9' });
    expect(keyring.authToken).toBe('tok-9');
    expect(keyring.userInfo).toEqual({ username: 'alice', email: 'alice@x.test' });
    expect(conn.switchToSelfHosted).toHaveBeenCalledWith({ url: SERVER });
    expect(backend.initializeExternalBackend).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem('oauth_nonce')).toBeNull();
    expect(bridge.listenerCount('deep-link')).toBe(0);
  });

  it('parameters in the fragment win over the query', async () => {
    const { outcome } = start();
    await settle();
    bridge.emit('deep-link', link('type=other&access_token=from-query&nonce=wrong', 'type=sso&access_token=from-fragment&nonce=nonce-1'));
    expect(await outcome).toMatchObject({ user: { username: 'alice' } });
    expect(keyring.authToken).toBe('from-fragment');
  });

  it('ignores other types, links without a token and empty payloads, then times out at 120 s', async () => {
    const { outcome } = start();
    await settle();
    for (const payload of [link('type=other&access_token=t&nonce=nonce-1'), link('type=sso&nonce=nonce-1'), '', null]) {
      bridge.emit('deep-link', payload);
    }
    await vi.advanceTimersByTimeAsync(119999);
    expect(bridge.listenerCount('deep-link')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual({ error: SSO_TEXTS.timedOut });
    expect(sessionStorage.getItem('oauth_nonce')).toBeNull();
    expect(bridge.listenerCount('deep-link')).toBe(0);
    expect(pageRequests).toHaveLength(0);
  });

  it.each([
    ['a wrong nonce', 'type=sso&access_token=t&nonce=other', SSO_TEXTS.nonce],
    ['no nonce', 'type=sso&access_token=t', SSO_TEXTS.nonce],
    ['an error of this flow', 'type=sso-error&error=Access%20denied&nonce=nonce-1', 'Access denied'],
    ['an error without its text', 'error=&nonce=nonce-1', SSO_TEXTS.notSuccessful],
  ])('ends with %s', async (_name, query, message) => {
    const { outcome } = start();
    await settle();
    bridge.emit('deep-link', link(query));
    expect(await outcome).toEqual({ error: message });
    expect(keyring.authToken).toBeNull();
    expect(sessionStorage.getItem('oauth_nonce')).toBeNull();
  });

  it('an error link of another flow is ignored', async () => {
    const { outcome } = start();
    await settle();
    bridge.emit('deep-link', link('type=sso-error&error=nope&nonce=someone-else'));
    bridge.emit('deep-link', link('type=sso-error&error=nope'));
    bridge.emit('deep-link', link('type=sso&access_token=tok&nonce=nonce-1'));
    expect(await outcome).toMatchObject({ user: { username: 'alice' } });
  });

  it('a late duplicate link neither completes nor fails the flow twice', async () => {
    const { outcome } = start();
    await settle();
    const good = link('type=sso&access_token=tok-1&nonce=nonce-1');
    bridge.emit('deep-link', good);
    bridge.emit('deep-link', good);
    bridge.emit('deep-link', link('type=sso&access_token=tok-2&nonce=bad'));
    expect(await outcome).toMatchObject({ user: { username: 'alice' } });
    await settle();
    expect(pageRequests).toHaveLength(1);
    expect(keyring.authToken).toBe('tok-1');
  });

  it.each([
    ['a refusal', () => new Response('{}', { status: 401 })],
    ['an answer that is not JSON', () => new Response('<html>', { status: 200 })],
    ['an answer that is no object', () => Response.json([1, 2])],
  ])('the user read failing with %s fails the flow and stores nothing', async (_name, me) => {
    const { outcome } = start(me);
    await settle();
    bridge.emit('deep-link', link('type=sso&access_token=tok&nonce=nonce-1'));
    const result = await outcome;
    expect(result).toHaveProperty('error');
    expect(keyring.authToken).toBeNull();
  });

  it('a browser that cannot be opened ends the flow with its text', async () => {
    vi.useFakeTimers({ now: NOW });
    const { auth } = service();
    const outcome = auth.loginWithSelfHostedOAuth('/oauth2/authorization/x', SERVER).catch((error: Error) => error.message);
    expect(await outcome).toBe(SSO_TEXTS.noBrowser);
    expect(bridge.listenerCount('deep-link')).toBe(0);
  });
});

describe('session client', () => {
  function client(auth = service().auth) {
    const api = { post: vi.fn() };
    const spring = new SpringAuthClient({ auth, api, connection: connection(), hostedBaseUrl: () => '', navigate: vi.fn(), now: () => Date.now() });
    return { spring, api, auth };
  }
  afterEach(() => vi.useRealTimers());

  it.each([
    ['30 s ahead: refreshed first', 30, 1],
    ['120 s ahead: no refresh', 120, 0],
  ])('getSession with a token %s', async (_name, seconds, refreshes) => {
    vi.useFakeTimers({ now: NOW });
    const token = tokenExpiringIn(seconds, NOW);
    const fresh = tokenExpiringIn(3600, NOW);
    sessionStorage.setItem('quorvane_jwt', token);
    keyring.authToken = token;
    keyring.userInfo = { username: 'alice', email: null };
    const requests = bridge.http(() => ({ status: 200, body: { session: { access_token: fresh } } }));
    const { spring } = client();
    const { data, error } = await spring.getSession();
    spring.destroy();
    expect(error).toBeNull();
    expect(requests).toHaveLength(refreshes);
    expect(data.session).toMatchObject({
      access_token: refreshes ? fresh : token,
      expires_in: refreshes ? 3600 : seconds,
      user: { id: 'alice', email: '', username: 'alice', role: 'USER' },
    });
  });

  it('getSession drops the session when the refresh fails', async () => {
    vi.useFakeTimers({ now: NOW });
    sessionStorage.setItem('quorvane_jwt', tokenExpiringIn(10, NOW));
    keyring.authToken = sessionStorage.getItem('quorvane_jwt');
    bridge.http(() => ({ status: 401, body: {} }));
    const { spring } = client();
    expect(await spring.getSession()).toEqual({ data: { session: null }, error: null });
    spring.destroy();
    expect(sessionStorage.getItem('quorvane_jwt')).toBeNull();
  });

  it('the monitor follows the token lifetime and refreshes inside the threshold', async () => {
    vi.useFakeTimers({ now: NOW });
    const lifetime = 900;
    const token = tokenExpiringIn(lifetime, NOW, lifetime);
    const { spring, api } = client();
    api.post.mockResolvedValue({ data: { session: { access_token: token, expires_in: lifetime }, user: { username: 'alice' } } });
    sessionStorage.setItem('quorvane_jwt', token);
    const refreshed = vi.spyOn(spring, 'refreshSession').mockResolvedValue({ data: { session: null }, error: null });
    await spring.signInWithPassword({ email: 'alice', password: 'pw' });
    expect([spring.sessionCheckIntervalMs, spring.tokenRefreshThresholdMs]).toEqual([60000, 225000]);
    // 15 minutes of life, a check every minute: at 11 minutes 240 s are left, at 12 minutes 180 s.
    await vi.advanceTimersByTimeAsync(660000);
    expect(refreshed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60000);
    expect(refreshed).toHaveBeenCalledTimes(1);
    spring.destroy();
  });

  it('password sign-in keeps the token and the user record, so a restart keeps the session', async () => {
    vi.useFakeTimers({ now: NOW });
    const token = tokenExpiringIn(900, NOW, 900);
    const { spring, api, auth } = client();
    api.post.mockResolvedValue({ data: { session: { access_token: token, expires_in: 900 }, user: { email: 'bob@x.test', role: 'ADMIN' } } });
    const events: string[] = [];
    spring.onAuthStateChange((event) => events.push(event));
    const { session, error } = await spring.signInWithPassword({ email: 'bob@x.test', password: 'pw' });
    expect(error).toBeNull();
    expect(api.post).toHaveBeenCalledWith('/api/v1/auth/login', { username: 'bob@x.test', password: 'pw' });
    expect(session).toMatchObject({ access_token: token, expires_in: 900, expires_at: NOW + 900000 });
    expect([keyring.authToken, sessionStorage.getItem('quorvane_jwt')]).toEqual([token, token]);
    expect(keyring.userInfo).toEqual({ username: 'bob@x.test', email: 'bob@x.test' });
    await settle();
    expect(events).toEqual(['SIGNED_IN']);
    spring.destroy();

    sessionStorage.clear();
    const restarted = service().auth;
    await restarted.initializeAuthState('/');
    expect(sessionStorage.getItem('quorvane_jwt')).toBe(token);
    expect(auth).not.toBe(restarted);
  });

  it.each([
    ['mfa required', { status: 401, data: { error: 'mfa_required', message: 'Two-factor code required' } }, { message: 'Two-factor code required', status: 401, code: 'mfa_required', mfaRequired: true }],
    ['only an error code', { status: 401, data: { error: 'invalid_mfa_code' } }, { message: 'invalid_mfa_code', status: 401, code: 'invalid_mfa_code', mfaRequired: false }],
  ])('sign-in errors: %s', async (_name, response, expected) => {
    const { spring, api } = client();
    api.post.mockRejectedValue(Object.assign(new Error('Authentication failed - Invalid credentials'), { isAxiosError: true, response }));
    const { error } = await spring.signInWithPassword({ email: 'a', password: 'b', mfaCode: '123456' });
    expect(error).toEqual(expected);
    expect(api.post).toHaveBeenCalledWith('/api/v1/auth/login', { username: 'a', password: 'b', mfaCode: '123456' });
    spring.destroy();
  });

  it.each([
    ['an answer without a token', { data: { user: {} } }, 'Invalid token'],
    ['a transport failure', new Error('Network Error'), 'Network Error'],
  ])('sign-in with %s fails without storing anything', async (_name, outcome, message) => {
    const { spring, api } = client();
    if (outcome instanceof Error) api.post.mockRejectedValue(outcome);
    else api.post.mockResolvedValue(outcome);
    const { error } = await spring.signInWithPassword({ email: 'a', password: 'b' });
    expect(error).toEqual({ message });
    expect(sessionStorage.getItem('quorvane_jwt')).toBeNull();
    expect(keyring.authToken).toBeNull();
    spring.destroy();
  });

  it('sign-up sends the e-mail as user name; errors read error, then message', async () => {
    const { spring, api } = client();
    api.post.mockResolvedValueOnce({ data: { user: { id: 1 } } });
    expect(await spring.signUp({ email: 'n@x.test', password: 'secret', options: { x: 1 } })).toEqual({ user: { id: 1 }, session: null, error: null });
    expect(api.post).toHaveBeenCalledWith('/api/v1/user/register', { username: 'n@x.test', password: 'secret' });
    api.post.mockRejectedValueOnce(Object.assign(new Error('x'), { isAxiosError: true, response: { status: 409, data: { error: 'User exists', message: 'm' } } }));
    expect((await spring.signUp({ email: 'n', password: 'p' })).error).toEqual({ message: 'User exists' });
    api.post.mockRejectedValueOnce(Object.assign(new Error(''), { isAxiosError: true, response: { status: 500, data: '' } }));
    expect((await spring.signUp({ email: 'n', password: 'p' })).error).toEqual({ message: 'Registration failed' });
    spring.destroy();
  });

  it('sign-out marks the page session, clears everything and tells the listeners', async () => {
    vi.useFakeTimers({ now: NOW });
    Object.assign(keyring, { authToken: 't', refreshToken: 'r', userInfo: { username: 'u', email: null } });
    sessionStorage.setItem('quorvane_jwt', 't');
    localStorage.setItem('sb-abc-auth-token', 'x');
    localStorage.setItem('my-supabase-thing', 'x');
    localStorage.setItem('quorvane_redirect_path', '/x');
    localStorage.setItem('keep', 'x');
    const { spring, api } = client();
    api.post.mockResolvedValue({ data: null });
    const events: string[] = [];
    spring.onAuthStateChange((event) => events.push(event));
    expect(await spring.signOut()).toEqual({ error: null });
    expect(api.post).toHaveBeenCalledWith('/api/v1/auth/logout', undefined, { headers: { 'X-XSRF-TOKEN': '' } });
    expect(sessionStorage.getItem('quorvane_sso_auto_login_logged_out')).toBe('1');
    expect(sessionStorage.getItem('quorvane_jwt')).toBeNull();
    expect(Object.keys(localStorage)).toEqual(['keep']);
    expect([keyring.authToken, keyring.refreshToken, keyring.userInfo]).toEqual([null, null, null]);
    await settle();
    expect(events).toEqual(['SIGNED_OUT']);
    spring.destroy();
  });

  it('a failed server sign-out still clears locally and tells nobody', async () => {
    vi.useFakeTimers({ now: NOW });
    keyring.authToken = 't';
    const { spring, api } = client();
    api.post.mockRejectedValue(new Error(''));
    const events: string[] = [];
    spring.onAuthStateChange((event) => events.push(event));
    expect(await spring.signOut()).toEqual({ error: { message: 'Logout failed' } });
    await settle();
    expect(events).toEqual([]);
    expect(keyring.authToken).toBeNull();
    spring.destroy();
  });

  it('a listener that throws does not keep the others from being told', async () => {
    vi.useFakeTimers({ now: NOW });
    const { spring, api } = client();
    api.post.mockResolvedValue({ data: null });
    const told: string[] = [];
    spring.onAuthStateChange(() => {
      throw new Error('boom');
    });
    const { data } = spring.onAuthStateChange((event) => told.push(event));
    await spring.signOut();
    expect(told).toEqual([]);
    await settle();
    expect(told).toEqual(['SIGNED_OUT']);
    data.subscription.unsubscribe();
    await spring.signOut();
    await settle();
    expect(told).toEqual(['SIGNED_OUT']);
    spring.destroy();
  });

  it.each([
    ['a configured server: the round trip, its error returned, no navigation', SELF_HOSTED, { message: SSO_TEXTS.noBrowser }, null],
    ['no server: the page goes to the provider', { mode: 'saas', server_config: null, lock_connection_mode: false } as ConnectionConfig, null, '/oauth2/authorization/google'],
  ])('sign-on with %s', async (_name, config, error, navigated) => {
    const { auth } = service({}, config);
    const navigate = vi.fn();
    const spring = new SpringAuthClient({ auth, api: { post: vi.fn() }, connection: connection(config), hostedBaseUrl: () => '', navigate, now: Date.now });
    expect(await spring.signInWithOAuth({ provider: '/oauth2/authorization/google', options: { redirectTo: '/auth/callback' } })).toEqual({ error });
    expect(navigate.mock.calls.map((call) => call[0])).toEqual(navigated ? [navigated] : []);
    spring.destroy();
  });

  it('sign-on without a server never takes the page to a script address', async () => {
    const config: ConnectionConfig = { mode: 'saas', server_config: null, lock_connection_mode: false };
    const navigate = vi.fn();
    const spring = new SpringAuthClient({ auth: service({}, config).auth, api: { post: vi.fn() }, connection: connection(config), hostedBaseUrl: () => '', navigate, now: Date.now });
    expect(await spring.signInWithOAuth({ provider: 'javascript:alert(1)' })).toEqual({ error: { message: 'SSO redirect failed' } });
    expect(navigate).not.toHaveBeenCalled();
    spring.destroy();
  });

  it('token refresh by the session: a failed refresh says so and drops the page token', async () => {
    sessionStorage.setItem('quorvane_jwt', 'x');
    const { spring } = client();
    expect(await spring.refreshSession()).toEqual({ data: { session: null }, error: { message: 'Token refresh failed - please log in again' } });
    expect(sessionStorage.getItem('quorvane_jwt')).toBeNull();
    spring.destroy();
  });
});

describe('desktop account logout', () => {
  it('signs out, keeps the connection settings and starts again on the sign-in page', async () => {
    const signOut = vi.fn(async () => ({ error: null }));
    const reloadAt = vi.fn();
    const fallback = vi.fn();
    await accountLogout(signOut, fallback, { reloadAt });
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(reloadAt).toHaveBeenCalledWith('/login');
    expect(fallback).not.toHaveBeenCalled();
    expect(bridge.callsOf('set_connection_mode')).toEqual([]);
    expect(bridge.callsOf('reset_setup_completion')).toEqual([]);
  });

  it('a failing sign-out falls back to the sign-in page', async () => {
    const reloadAt = vi.fn();
    const fallback = vi.fn();
    await accountLogout(async () => Promise.reject(new Error('boom')), fallback, { reloadAt });
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(reloadAt).not.toHaveBeenCalled();
  });
});
