import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge, type FakeHttpAnswer, type FakeHttpRequest } from '../../test/fakeBridge.ts';
import { ConnectionModeService, OperationRouter, requestAppConfig } from '../../features/backend/index.ts';
import type { ConnectionConfig } from '../bridge/shellCommands.ts';
import type { ToastOptions } from '../toast/toastService.ts';
import { buildApiClient } from './apiClient.ts';
import { setAuthSession } from './apiClientSetup.ts';
import { createHttpErrorHandler } from './httpErrorHandler.ts';
import type { HttpError } from './shellHttpClient.ts';

const SAAS: ConnectionConfig = { mode: 'saas', server_config: null, lock_connection_mode: false };
const SELF_HOSTED: ConnectionConfig = { mode: 'selfhosted', server_config: { url: 'https://pdf.example.test/' }, lock_connection_mode: false };
const LOCAL = 'http://localhost:8123';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  for (const level of ['log', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  setAuthSession(null);
  vi.useRealTimers();
  window.history.replaceState(null, '', '/');
});

interface Setup {
  config?: ConnectionConfig;
  healthy?: boolean;
  port?: number | null;
  deviceId?: string | null;
  answer?: (request: FakeHttpRequest) => FakeHttpAnswer | Promise<FakeHttpAnswer>;
}

function setup({ config = SAAS, healthy = true, port = 8123, deviceId = null, answer = () => ({ status: 200, body: { ok: true } }) }: Setup = {}) {
  bridge.handle('get_connection_config', () => config);
  bridge.handle('get_auth_token', () => 'stored-token');
  const connection = new ConnectionModeService();
  const backend = {
    healthy,
    getBackendUrl: () => (port === null ? null : `http://localhost:${port}`),
    isBackendHealthy: () => backend.healthy,
    checkBackendHealth: vi.fn(async () => backend.healthy),
  };
  const toasts: ToastOptions[] = [];
  const navigate = vi.fn();
  const showToast = (t: ToastOptions) => toasts.push(t);
  const client = buildApiClient({
    connection,
    router: new OperationRouter(connection, backend),
    backend,
    deviceId: () => deviceId,
    showToast,
    errorHandler: createHttpErrorHandler({ showToast, navigate }),
  });
  const requests = bridge.http(answer);
  return { client, backend, toasts, navigate, requests };
}

async function failure(run: Promise<unknown>): Promise<HttpError> {
  try {
    await run;
  } catch (error) {
    return error as HttpError;
  }
  throw new Error('the request did not fail');
}

describe('request headers and address', () => {
  it('hosted mode: local base, browser id kept across requests, device id when known, no token', async () => {
    const { client, requests } = setup({ deviceId: 'dev-1' });
    await client.get('/api/v1/info/status');
    await client.post('/api/v1/general/merge-pdfs', { a: 1 });
    const [first, second] = requests;
    expect(first).toMatchObject({ method: 'GET', url: `${LOCAL}/api/v1/info/status` });
    expect(first!.headers).toMatchObject({ 'User-Agent': 'TevkPDF-Desktop/1.0 Shell', 'X-Device-Id': 'dev-1' });
    expect(first!.headers['X-Browser-Id']).toMatch(/^[0-9a-f-]{36}$/);
    expect(second!.headers['X-Browser-Id']).toBe(first!.headers['X-Browser-Id']);
    expect(localStorage.getItem('quorvane_browser_id')).toBe(first!.headers['X-Browser-Id']);
    expect(localStorage.getItem('server_url')).toBe(LOCAL);
    expect(first!.headers.Authorization).toBeUndefined();
  });

  it('falls back to a session id when local storage cannot be used', async () => {
    const { client, requests } = setup();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    await client.get('/x');
    expect(requests[0]!.headers['X-Browser-Id']).toMatch(/^session_[0-9a-f-]{36}$/);
    expect(console.warn).toHaveBeenCalledWith('localStorage unavailable, using session-based ID');
  });

  it.each<[string, ConnectionConfig, string, string | undefined]>([
    ['self-hosted, relative path', SELF_HOSTED, '/api/v1/x', 'Bearer stored-token'],
    ['self-hosted, absolute URL on the server', SELF_HOSTED, 'https://pdf.example.test/api/v1/x', 'Bearer stored-token'],
    ['self-hosted, another origin', SELF_HOSTED, 'https://elsewhere.test/api/v1/x', undefined],
    ['self-hosted, same host on another port', SELF_HOSTED, 'https://pdf.example.test:8443/api/v1/x', undefined],
    ['hosted mode', SAAS, '/api/v1/x', undefined],
  ])('bearer token: %s', async (_name, config, url, authorization) => {
    const { client, requests } = setup({ config });
    await client.get(url);
    expect(requests[0]!.headers.Authorization).toBe(authorization);
    if (config.mode === 'selfhosted' && url.startsWith('/')) expect(requests[0]!.url).toBe(`https://pdf.example.test${url}`);
  });
});

describe('query parameters', () => {
  it.each<[string, ConnectionConfig, string, string]>([
    ['hosted mode', SAAS, '/api/v1/files', `${LOCAL}/api/v1/files?fileId=a%20b%26c&page=2`],
    ['self-hosted mode', SELF_HOSTED, '/api/v1/files', 'https://pdf.example.test/api/v1/files?fileId=a%20b%26c&page=2'],
    ['after a query of the path', SAAS, '/api/v1/files?sort=name', `${LOCAL}/api/v1/files?sort=name&fileId=a%20b%26c&page=2`],
  ])('are encoded into the query once the base is put in front: %s', async (_name, config, url, sent) => {
    const { client, requests } = setup({ config });
    await client.get(url, { params: { fileId: 'a b&c', page: 2, none: null, unset: undefined } });
    expect(requests[0]!.url).toBe(sent);
  });

  it('are not sent twice when a refused request is sent again', async () => {
    setAuthSession({ getAuthToken: async () => 'tok', refreshToken: async () => true });
    const answers: FakeHttpAnswer[] = [{ status: 401, body: '' }, { status: 200, body: {} }];
    const { client, requests } = setup({ config: SELF_HOSTED, answer: () => answers.shift()! });
    await client.get('/api/v1/files', { params: { page: 2 } });
    expect(requests.map((request) => request.url)).toEqual([
      'https://pdf.example.test/api/v1/files?page=2',
      'https://pdf.example.test/api/v1/files?page=2',
    ]);
  });
});

describe('server-ready gate', () => {
  it('holds requests while the local server starts; POST warns at most once per 4 s, GET never', async () => {
    vi.useFakeTimers();
    const { client, backend, toasts, requests } = setup({ healthy: false, port: null });
    const attempt = async (method: 'get' | 'post') =>
      (await failure(method === 'get' ? client.get('/api/v1/x') : client.post('/api/v1/x', {}))).code;

    expect(await attempt('get')).toBe('BACKEND_NOT_READY');
    expect(toasts).toHaveLength(0);
    expect(await attempt('post')).toBe('BACKEND_NOT_READY');
    await vi.advanceTimersByTimeAsync(3999);
    expect(await attempt('post')).toBe('BACKEND_NOT_READY');
    expect(toasts).toEqual([{ alertType: 'error', title: 'Backend Offline', body: 'Please wait for the backend to finish launching and try again.' }]);
    await vi.advanceTimersByTimeAsync(1);
    await attempt('post');
    expect(toasts).toHaveLength(2);
    expect(requests).toHaveLength(0);
    expect(backend.checkBackendHealth).toHaveBeenCalled();
  });

  it('lets a request through once a health check finds the server ready', async () => {
    const { client, backend, requests } = setup({ healthy: false });
    backend.checkBackendHealth.mockImplementation(async () => (backend.healthy = true));
    await client.post('/api/v1/x', {});
    expect(requests).toHaveLength(1);
  });

  it('is skipped for skipBackendReadyCheck and in self-hosted mode', async () => {
    const hosted = setup({ healthy: false });
    await hosted.client.get('/api/v1/x', { skipBackendReadyCheck: true });
    const selfHosted = setup({ config: SELF_HOSTED, healthy: false });
    await selfHosted.client.post('/api/v1/x', {});
    expect(hosted.requests).toHaveLength(1);
    expect(selfHosted.requests).toHaveLength(1);
  });
});

describe('401 and 403', () => {
  it('self-hosted: refreshes once, resends with the new token and answers with the retry', async () => {
    let token = 'old-token';
    const refreshToken = vi.fn(async () => {
      token = 'new-token';
      return true;
    });
    setAuthSession({ getAuthToken: async () => token, refreshToken });
    const { client, requests, toasts } = setup({
      config: SELF_HOSTED,
      answer: (request) =>
        request.headers.Authorization === 'Bearer new-token' ? { status: 200, body: { done: 1 } } : { status: 401, body: '' },
    });
    const response = await client.post('/api/v1/x', { a: 1 });
    expect(response.data).toEqual({ done: 1 });
    expect(refreshToken).toHaveBeenCalledWith('https://pdf.example.test');
    expect(requests.map((r) => r.headers.Authorization)).toEqual(['Bearer old-token', 'Bearer new-token']);
    expect(toasts).toEqual([]);
  });

  it('a second 401 on the retried request is not refreshed again', async () => {
    const refreshToken = vi.fn(async () => true);
    setAuthSession({ getAuthToken: async () => 'tok', refreshToken });
    window.history.replaceState(null, '', '/tools');
    const { client, requests, navigate } = setup({ config: SELF_HOSTED, answer: () => ({ status: 401, body: 'Unauthorized' }) });
    const error = await failure(client.get('/api/v1/x'));
    expect(error.response?.status).toBe(401);
    expect(refreshToken).toHaveBeenCalledTimes(1);
    expect(requests).toHaveLength(2);
    expect(navigate).toHaveBeenCalledTimes(1);
  });

  it.each<[string, ConnectionConfig, string, boolean, boolean]>([
    ['hosted mode has no refresh: session expired', SAAS, '/api/v1/x', false, true],
    ['no refresher plugged in: session expired', SELF_HOSTED, '/api/v1/x', false, true],
    ['"/api/v1/auth/me" is never refreshed', SELF_HOSTED, '/api/v1/auth/me', true, false],
    ['another origin is not this server\'s session', SELF_HOSTED, 'https://elsewhere.test/x', true, true],
  ])('%s', async (_name, config, url, plugRefresher, expiredToast) => {
    const refreshToken = vi.fn(async () => true);
    if (plugRefresher) setAuthSession({ refreshToken });
    const { client, requests, toasts } = setup({ config, answer: () => ({ status: 401, body: '' }) });
    await failure(client.get(url, { suppressErrorToast: true }));
    expect(refreshToken).not.toHaveBeenCalled();
    expect(requests).toHaveLength(1);
    expect(toasts.map((t) => t.title)).toEqual(expiredToast ? ['Session Expired'] : []);
  });

  it('skipAuthRedirect: no refresh, no toast, no redirect', async () => {
    const refreshToken = vi.fn(async () => true);
    setAuthSession({ refreshToken });
    const { client, toasts, navigate } = setup({ config: SELF_HOSTED, answer: () => ({ status: 401, body: '' }) });
    await failure(client.post('/api/v1/auth/login', {}, { skipAuthRedirect: true }));
    expect([refreshToken.mock.calls.length, toasts.length, navigate.mock.calls.length]).toEqual([0, 0, 0]);
  });

  it('403 shows "Access Denied" before the error toast', async () => {
    const { client, toasts } = setup({ answer: () => ({ status: 403, body: { message: 'Admins only' } }) });
    const error = await failure(client.get('/api/v1/admin'));
    expect(error.code).toBe('ERR_FORBIDDEN');
    expect(toasts.map((t) => [t.title, t.body])).toEqual([
      ['Access Denied', 'You do not have permission to perform this action.'],
      ['Request error', 'Admins only'],
    ]);
  });
});

describe('application configuration request', () => {
  it('goes out while the server is still starting, and fails quietly with its status', async () => {
    const answers: FakeHttpAnswer[] = [{ status: 503, body: { message: 'starting' } }, { status: 200, body: { enableLogin: true } }];
    const { client, toasts, requests } = setup({ healthy: false, answer: () => answers.shift()! });
    const error = await failure(requestAppConfig(client));
    expect(error.response).toMatchObject({ status: 503, data: { message: 'starting' } });
    expect(await requestAppConfig(client)).toEqual({ enableLogin: true });
    expect(requests.map((r) => r.url)).toEqual([`${LOCAL}/api/v1/config/app-config`, `${LOCAL}/api/v1/config/app-config`]);
    expect(toasts).toEqual([]);
  });
});
