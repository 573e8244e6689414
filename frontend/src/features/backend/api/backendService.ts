import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellCommands } from '../../../lib/bridge/shellCommands.ts';
import { sessionAuthToken } from '../../../lib/http/apiClientSetup.ts';
import { shellFetch } from '../../../lib/http/shellFetch.ts';
import { trimTrailingSlash } from '../../../lib/url.ts';
import { connectionModeService, type ConnectionModeService } from './connectionModeService.ts';

export type BackendStatus = 'stopped' | 'starting' | 'healthy' | 'unhealthy';
export type StatusListener = (status: BackendStatus) => void;

const LOG = '[ShellBackendService]';
export const PORT_POLL_MS = 500;
/** How long a started server may take to report its port before the start counts as failed. */
export const PORT_WAIT_LIMIT_MS = 60000;
/** The wait before the first new start after a failed one; it doubles with each further failure. */
export const START_RETRY_FIRST_MS = 5000;
export const START_RETRY_MAX_MS = 60000;
export const HEALTH_RETRY_MS = 1000;
export const HEALTH_CONNECT_TIMEOUT_MS = 5000;
export const APP_CONFIG_PATH = '/api/v1/config/app-config';

export interface BackendServiceDeps {
  commands?: Pick<typeof shellCommands, 'startBackend' | 'getBackendPort'>;
  connection?: Pick<ConnectionModeService, 'getCurrentMode' | 'getServerConfig'>;
  fetch?: typeof shellFetch;
  /** The sign-in session's access token, for a self-hosted server. */
  accessToken?: () => Promise<string | null>;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
}

const sleepFor = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Starts the local document server through the shell and follows its health. */
export class ShellBackendService {
  private backendStarted = false;
  private backendStatus: BackendStatus = 'stopped';
  private backendPort: number | null = null;
  private healthMonitor: Promise<void> | null = null;
  private startPromise: Promise<void> | null = null;
  /** Failed starts since the server was last seen; they space out the next start. */
  private failedStarts = 0;
  private lastFailureAt = 0;
  private readonly statusListeners = new Set<StatusListener>();
  private readonly commands: Required<BackendServiceDeps>['commands'];
  private readonly connection: Required<BackendServiceDeps>['connection'];
  private readonly fetch: typeof shellFetch;
  private readonly accessToken: () => Promise<string | null>;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly now: () => number;

  constructor(deps: BackendServiceDeps = {}) {
    this.commands = deps.commands ?? shellCommands;
    this.connection = deps.connection ?? connectionModeService;
    this.fetch = deps.fetch ?? shellFetch;
    this.accessToken = deps.accessToken ?? (() => sessionAuthToken().catch(() => null));
    this.sleep = deps.sleep ?? sleepFor;
    this.now = deps.now ?? Date.now;
  }

  isBackendRunning = () => this.backendStarted;
  getBackendStatus = () => this.backendStatus;
  isBackendHealthy = () => this.backendStatus === 'healthy';
  getBackendPort = () => this.backendPort;
  getBackendUrl = () => (this.backendPort === null ? null : `http://localhost:${this.backendPort}`);

  subscribeToStatus(listener: StatusListener): () => void {
    this.statusListeners.add(listener);
    return () => this.statusListeners.delete(listener);
  }

  private setStatus(status: BackendStatus): void {
    if (status === this.backendStatus) return;
    this.backendStatus = status;
    for (const listener of Array.from(this.statusListeners)) listener(status);
  }

  initializeExternalBackend(): void {
    if (this.backendStarted) return;
    this.backendStarted = true;
    this.setStatus('starting');
    this.beginHealthMonitoring();
  }

  startBackend(): Promise<void> {
    if (this.backendStarted) return Promise.resolve();
    this.startPromise ??= this.start().finally(() => {
      this.startPromise = null;
    });
    return this.startPromise;
  }

  /** What is left of the wait that failed starts impose on the next one. */
  private retryWait(): number {
    if (this.failedStarts === 0) return 0;
    const spacing = Math.min(START_RETRY_FIRST_MS * 2 ** (this.failedStarts - 1), START_RETRY_MAX_MS);
    return Math.max(0, this.lastFailureAt + spacing - this.now());
  }

  private startFailed(reason: string): void {
    this.failedStarts += 1;
    this.lastFailureAt = this.now();
    this.setStatus('unhealthy');
    console.error(LOG, 'Failed to start backend:', reason);
  }

  /** The server answered or reported its port: failures no longer hold back a start. */
  private serverSeen(): void {
    this.failedStarts = 0;
  }

  private async start(): Promise<void> {
    const wait = this.retryWait();
    if (wait > 0) {
      console.info(LOG, `Starting the local server again in ${Math.ceil(wait / 1000)} s`);
      await this.sleep(wait);
      if (this.backendStarted) return;
    }
    this.setStatus('starting');
    try {
      await this.commands.startBackend();
    } catch (error) {
      this.startFailed(errorMessage(error));
      throw error;
    }
    this.backendStarted = true;
    this.setStatus('starting');
    if (!(await this.waitForPort())) {
      this.backendStarted = false;
      const reason = `the local server reported no port within ${PORT_WAIT_LIMIT_MS / 1000} s`;
      this.startFailed(reason);
      throw new Error(reason);
    }
    this.beginHealthMonitoring();
  }

  private async readPort(): Promise<number | null> {
    try {
      const port = await this.commands.getBackendPort();
      return typeof port === 'number' && port !== 0 ? port : null;
    } catch (error) {
      console.debug(LOG, 'No backend port yet:', errorMessage(error));
      return null;
    }
  }

  private setPort(port: number): void {
    this.backendPort = port;
    this.serverSeen();
  }

  /** Polls the port every 500 ms; false when none came within the limit. */
  private async waitForPort(): Promise<boolean> {
    for (let waited = 0; ; waited += PORT_POLL_MS) {
      // A health check may have read it in the meantime.
      const port = this.backendPort ?? (await this.readPort());
      if (port !== null) {
        this.setPort(port);
        return true;
      }
      if (waited >= PORT_WAIT_LIMIT_MS) return false;
      await this.sleep(PORT_POLL_MS);
    }
  }

  private beginHealthMonitoring(): void {
    if (this.healthMonitor) return;
    this.healthMonitor = (async () => {
      while (!(await this.checkBackendHealth())) await this.sleep(HEALTH_RETRY_MS);
    })()
      .catch((error: unknown) => console.error(LOG, 'Backend failed to become healthy:', errorMessage(error)))
      .finally(() => {
        this.healthMonitor = null;
      });
  }

  async checkBackendHealth(): Promise<boolean> {
    try {
      const mode = await this.connection.getCurrentMode();
      let base: string;
      const headers: Record<string, string> = {};
      if (mode === 'selfhosted') {
        const server = await this.connection.getServerConfig();
        if (!server?.url) {
          console.error(LOG, 'Self-hosted mode but no server URL configured');
          this.setStatus('unhealthy');
          return false;
        }
        base = trimTrailingSlash(server.url);
        const token = await this.accessToken().catch(() => null);
        if (token) headers.Authorization = `Bearer ${token}`;
      } else {
        if (this.backendPort === null) {
          const port = await this.readPort();
          if (port !== null) {
            this.setPort(port);
            this.backendStarted = true;
          }
        }
        if (!this.backendStarted || this.backendPort === null) {
          // After a failed start the server is down, not on its way up.
          this.setStatus(this.failedStarts > 0 ? 'unhealthy' : 'starting');
          return false;
        }
        base = `http://localhost:${this.backendPort}`;
      }
      const response = await this.fetch(base + APP_CONFIG_PATH, { headers, connectTimeout: HEALTH_CONNECT_TIMEOUT_MS });
      if (!response.ok) {
        this.setStatus('unhealthy');
        return false;
      }
      const body = await response.json<{ dependenciesReady?: unknown }>();
      if (body?.dependenciesReady === true) {
        this.setStatus('healthy');
        return true;
      }
      this.setStatus('starting');
      return false;
    } catch (error) {
      console.debug(LOG, 'Health check failed:', errorMessage(error));
      this.setStatus('unhealthy');
      return false;
    }
  }
}

export const backendService = new ShellBackendService();
