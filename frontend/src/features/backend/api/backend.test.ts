import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge, type FakeHttpAnswer } from '../../../test/fakeBridge.ts';
import { shellFetch } from '../../../lib/http/shellFetch.ts';
import { ShellBackendService, type BackendStatus } from './backendService.ts';
import { BackendHealthMonitor } from './backendHealthMonitor.ts';
import { ConnectionModeService } from './connectionModeService.ts';
import { OperationRouter } from './operationRouter.ts';
import type { ConnectionConfig } from '../../../lib/bridge/shellCommands.ts';
import { setAuthSession } from '../../../lib/http/apiClientSetup.ts';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  for (const level of ['log', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  setAuthSession(null);
});

const SAAS: ConnectionConfig = { mode: 'saas', server_config: null, lock_connection_mode: false };
const LOCKED_SELF_HOSTED: ConnectionConfig = { mode: 'selfhosted', server_config: { url: 'https://pdf.example.test/' }, lock_connection_mode: true };

function services(config: ConnectionConfig = SAAS) {
  bridge.handle('get_connection_config', () => config);
  const connection = new ConnectionModeService();
  const backend = new ShellBackendService({ connection, fetch: shellFetch, accessToken: async () => 'tok-1' });
  const statuses: BackendStatus[] = [];
  backend.subscribeToStatus((status) => statuses.push(status));
  return { connection, backend, statuses };
}

describe('connection mode service', () => {
  it.each([
    ['unlocked: default setup writes hosted mode', SAAS, 'completeDefaultSetup', 1, null],
    ['locked: default setup leaves the settings alone', LOCKED_SELF_HOSTED, 'completeDefaultSetup', 0, null],
    ['unlocked: switch to hosted mode', SAAS, 'switchToSaaS', 1, null],
    ['locked: switch to hosted mode fails', LOCKED_SELF_HOSTED, 'switchToSaaS', 0, 'Connection mode is locked by provisioning'],
    ['locked: switch to self-hosted is not guarded', LOCKED_SELF_HOSTED, 'switchToSelfHosted', 1, null],
    ['locked: reset of the setup is skipped', LOCKED_SELF_HOSTED, 'resetSetupCompletion', 0, null],
  ] as const)('%s', async (_name, config, operation, writes, failure) => {
    bridge.handle('set_connection_mode', () => null);
    bridge.handle('reset_setup_completion', () => null);
    const { connection } = services(config);
    const run =
      operation === 'switchToSaaS' ? connection.switchToSaaS('')
      : operation === 'switchToSelfHosted' ? connection.switchToSelfHosted({ url: 'https://other.test' })
      : connection[operation]();
    if (failure) await expect(run).rejects.toThrow(failure);
    else await run;
    expect(bridge.callsOf('set_connection_mode').length + bridge.callsOf('reset_setup_completion').length).toBe(writes);
    expect((await connection.getCurrentConfig()).lock_connection_mode).toBe(config.lock_connection_mode);
  });

  it('shares one read, and a failed read never replaces a good one', async () => {
    const answers: (() => unknown)[] = [() => LOCKED_SELF_HOSTED, () => { throw new Error('store busy'); }];
    bridge.handle('get_connection_config', () => answers.shift()!());
    const connection = new ConnectionModeService();
    const [a, b] = await Promise.all([connection.getCurrentConfig(), connection.getCurrentConfig()]);
    expect([a, b]).toEqual([LOCKED_SELF_HOSTED, LOCKED_SELF_HOSTED]);
    expect(bridge.callsOf('get_connection_config')).toHaveLength(1);
    await connection.loadConfig();
    expect(await connection.getCurrentConfig()).toEqual(LOCKED_SELF_HOSTED);
  });

  it('falls back to the default settings and to "not a first launch"', async () => {
    const connection = new ConnectionModeService();
    expect(await connection.getCurrentConfig()).toEqual(SAAS);
    expect(await connection.isFirstLaunch()).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to check first launch:', 'Command is_first_launch not found');
  });
});

describe('local server start', () => {
  it('waits for the port every 500 ms, then checks health every 1000 ms until dependencies are ready', async () => {
    vi.useFakeTimers();
    const ports = [null, null, null, 8123];
    bridge.handle('start_backend', () => 'Backend starting');
    bridge.handle('get_backend_port', () => (ports.length > 0 ? ports.shift() : 8123));
    const ready = [false, false, true];
    const requests = bridge.http(() => ({ status: 200, body: { dependenciesReady: ready.shift() } }));
    const { backend, statuses } = services();

    const started = backend.startBackend();
    await vi.advanceTimersByTimeAsync(1499);
    expect(bridge.callsOf('get_backend_port')).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    await started;
    expect(bridge.callsOf('get_backend_port')).toHaveLength(4);
    expect(backend.getBackendUrl()).toBe('http://localhost:8123');

    await vi.advanceTimersByTimeAsync(999);
    expect(requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(requests).toHaveLength(3);
    expect(requests[0]).toMatchObject({ method: 'GET', url: 'http://localhost:8123/api/v1/config/app-config', connectTimeout: 5000 });
    expect(statuses).toEqual(['starting', 'healthy']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(requests).toHaveLength(3);
  });

  it('sends one start_backend for concurrent starts', async () => {
    bridge.handle('start_backend', () => 'ok');
    bridge.handle('get_backend_port', () => 9000);
    bridge.http(() => ({ status: 200, body: { dependenciesReady: true } }));
    const { backend } = services();
    await Promise.all([backend.startBackend(), backend.startBackend(), backend.startBackend()]);
    await backend.startBackend();
    expect(bridge.callsOf('start_backend')).toHaveLength(1);
  });

  it('marks a failed start "unhealthy" and passes the failure on', async () => {
    bridge.handle('start_backend', () => {
      throw new Error('Failed to spawn backend');
    });
    const { backend, statuses } = services();
    await expect(backend.startBackend()).rejects.toThrow('Failed to spawn backend');
    expect(statuses).toEqual(['starting', 'unhealthy']);
    expect(console.error).toHaveBeenCalledWith('[ShellBackendService]', 'Failed to start backend:', 'Failed to spawn backend');
  });

  it('tries a failing start again only after 5, 10, 20, 40, then every 60 s, however often it is asked', async () => {
    vi.useFakeTimers();
    const sentAt: number[] = [];
    bridge.handle('start_backend', () => {
      sentAt.push(Date.now());
      throw new Error('Bundled JRE not found');
    });
    const { backend, statuses } = services();
    const began = Date.now();
    // As the start-up does once it has rendered the new status: start again
    // whenever the status turns to anything but starting or healthy.
    backend.subscribeToStatus((status) => {
      if (status === 'unhealthy') setTimeout(() => void backend.startBackend().catch(() => null), 0);
    });
    void backend.startBackend().catch(() => null);
    await vi.advanceTimersByTimeAsync(200000);
    expect(sentAt.map((at) => at - began)).toEqual([0, 5000, 15000, 35000, 75000, 135000, 195000]);
    expect(statuses.filter((status) => status === 'unhealthy')).toHaveLength(7);
  });

  it('gives up waiting for the port after 60 s, shows "unhealthy", and takes a port that comes later', async () => {
    vi.useFakeTimers();
    let port: number | null = null;
    bridge.handle('start_backend', () => 'Backend starting');
    bridge.handle('get_backend_port', () => port);
    bridge.http(() => ({ status: 200, body: { dependenciesReady: true } }));
    const { backend, statuses } = services();

    const started = backend.startBackend().catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(59999);
    expect(statuses).toEqual(['starting']);
    await vi.advanceTimersByTimeAsync(1);
    expect(await started).toMatchObject({ message: 'the local server reported no port within 60 s' });
    expect(bridge.callsOf('get_backend_port')).toHaveLength(121);
    expect(statuses).toEqual(['starting', 'unhealthy']);
    expect(backend.isBackendRunning()).toBe(false);

    // Checks meanwhile leave it "unhealthy" instead of flickering back to "starting".
    expect(await backend.checkBackendHealth()).toBe(false);
    expect(statuses).toEqual(['starting', 'unhealthy']);

    port = 8124;
    expect(await backend.checkBackendHealth()).toBe(true);
    expect(statuses).toEqual(['starting', 'unhealthy', 'healthy']);
    expect(backend.getBackendUrl()).toBe('http://localhost:8124');
  });
});

describe('health check', () => {
  const ok = (body: unknown): FakeHttpAnswer => ({ status: 200, body: body as object });
  it.each([
    ['dependencies ready', ok({ dependenciesReady: true }), true, 'healthy'],
    ['dependencies not ready', ok({ dependenciesReady: false }), false, 'starting'],
    ['ready as a string does not count', ok({ dependenciesReady: 'true' }), false, 'starting'],
    ['a 503', { status: 503, body: 'down' }, false, 'unhealthy'],
    ['unreadable JSON', { status: 200, body: '<html>' }, false, 'unhealthy'],
  ] as const)('%s', async (_name, answer, healthy, status) => {
    bridge.handle('get_backend_port', () => 7000);
    bridge.http(() => answer);
    const { backend } = services();
    expect(await backend.checkBackendHealth()).toBe(healthy);
    expect(backend.getBackendStatus()).toBe(status);
    expect(backend.isBackendRunning()).toBe(true);
  });

  it('without a port stays "starting" and sends nothing', async () => {
    bridge.handle('get_backend_port', () => null);
    const requests = bridge.http(() => ok({}));
    const { backend } = services();
    expect(await backend.checkBackendHealth()).toBe(false);
    expect([backend.getBackendStatus(), requests.length]).toEqual(['starting', 0]);
  });

  it('a transport failure marks "unhealthy"', async () => {
    bridge.handle('get_backend_port', () => 7000);
    bridge.http(() => {
      throw new Error('error sending request: connection refused');
    });
    const { backend } = services();
    expect(await backend.checkBackendHealth()).toBe(false);
    expect(backend.getBackendStatus()).toBe('unhealthy');
  });

  it('probes a self-hosted server at its address with the bearer token, and starts nothing', async () => {
    const requests = bridge.http(() => ok({ dependenciesReady: true }));
    const { backend } = services(LOCKED_SELF_HOSTED);
    backend.initializeExternalBackend();
    await vi.waitFor(() => expect(backend.getBackendStatus()).toBe('healthy'));
    expect(requests[0]).toMatchObject({ url: 'https://pdf.example.test/api/v1/config/app-config', headers: { Authorization: 'Bearer tok-1' } });
    expect(bridge.callsOf('start_backend')).toHaveLength(0);
    expect(await new OperationRouter(new ConnectionModeService(), backend).getBaseUrl()).toBe('https://pdf.example.test');
  });

  // The probe runs every few seconds: its token is the sign-in session's
  // (cached) one, not a keyring read each time.
  it.each([
    ['a token', 'session-tok', { Authorization: 'Bearer session-tok' }],
    ['no token', null, {}],
  ] as const)('a self-hosted probe carries what the sign-in session holds (%s), never reading the keyring itself', async (_name, token, sent) => {
    setAuthSession({ getAuthToken: async () => token });
    bridge.handle('get_auth_token', () => 'keyring-tok');
    bridge.handle('get_connection_config', () => LOCKED_SELF_HOSTED);
    const requests = bridge.http(() => ok({ dependenciesReady: true }));
    const backend = new ShellBackendService({ connection: new ConnectionModeService(), fetch: shellFetch });
    for (let i = 0; i < 3; i++) expect(await backend.checkBackendHealth()).toBe(true);
    expect(requests).toHaveLength(3);
    for (const request of requests) {
      expect(request.headers).toMatchObject(sent);
      if (!token) expect(request.headers).not.toHaveProperty('Authorization');
    }
    expect(bridge.callsOf('get_auth_token')).toHaveLength(0);
  });

  it('self-hosted without an address is "unhealthy"', async () => {
    const { backend } = services({ mode: 'selfhosted', server_config: null, lock_connection_mode: false });
    expect(await backend.checkBackendHealth()).toBe(false);
    expect(backend.getBackendStatus()).toBe('unhealthy');
  });
});

describe('operation router', () => {
  it('answers the local address, checking once when there is no port, else fails with BACKEND_NOT_READY', async () => {
    const ports = [null];
    bridge.handle('get_backend_port', () => (ports.length > 0 ? ports.shift() : 4321));
    bridge.http(() => ({ status: 200, body: { dependenciesReady: false } }));
    const { connection, backend } = services();
    const router = new OperationRouter(connection, backend);
    await expect(router.getBaseUrl()).rejects.toMatchObject({ code: 'BACKEND_NOT_READY', message: 'backendHealth.starting' });
    await expect(router.getBaseUrl()).resolves.toBe('http://localhost:4321');
    expect(await router.getExecutionTarget('/api/v1/general/merge-pdfs')).toBe('local');
  });
});

describe('health monitor', () => {
  function fakeBackend(results: boolean[]) {
    const listeners = new Set<(status: BackendStatus) => void>();
    return {
      checks: 0,
      getBackendStatus: () => 'stopped' as BackendStatus,
      subscribeToStatus(listener: (status: BackendStatus) => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      async checkBackendHealth() {
        this.checks += 1;
        return results.shift() ?? true;
      },
      emit: (status: BackendStatus) => listeners.forEach((listener) => listener(status)),
    };
  }

  it('polls only while listened to: every 5 s when visible, every 60 s when hidden', async () => {
    vi.useFakeTimers();
    let visibility: DocumentVisibilityState = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    const backend = fakeBackend([]);
    const monitor = new BackendHealthMonitor(backend, document);
    expect(backend.checks).toBe(0);
    const states: string[] = [];
    const stop = monitor.subscribe((state) => states.push(state.status));
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.checks).toBe(1);
    await vi.advanceTimersByTimeAsync(10000);
    expect(backend.checks).toBe(3);

    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(59999);
    expect(backend.checks).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.checks).toBe(4);

    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.checks).toBe(5);

    stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(backend.checks).toBe(5);
    expect(states).toEqual(['stopped', 'healthy']);
  });

  it('follows the service’s status changes and tells listeners only of changes', async () => {
    const backend = fakeBackend([false, false]);
    const monitor = new BackendHealthMonitor(backend, null);
    const seen: [string, string | null, string | null][] = [];
    monitor.subscribe((state) => seen.push([state.status, state.message, state.error]));
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    await monitor.checkHealth();
    backend.emit('starting');
    backend.emit('healthy');
    expect(seen).toEqual([
      ['stopped', null, null],
      ['unhealthy', 'backendHealth.offline', 'backendHealth.offline'],
      ['starting', 'backendHealth.offline', 'backendHealth.offline'],
      ['healthy', 'backendHealth.online', null],
    ]);
  });
});
