import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellCommands } from '../../../lib/bridge/shellCommands.ts';
import { shellFetch } from '../../../lib/http/shellFetch.ts';
import { trimTrailingSlash } from '../../../lib/url.ts';
import { connectionModeService, type ConnectionModeService } from './connectionModeService.ts';

export type BackendStatus = 'stopped' | 'starting' | 'healthy' | 'unhealthy';
export type StatusListener = (status: BackendStatus) => void;

const LOG = '[ShellBackendService]';
export const PORT_POLL_MS = 500;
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
}

const sleepFor = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Starts the local document server through the shell and follows its health. */
export class ShellBackendService {
  private backendStarted = false;
  private backendStatus: BackendStatus = 'stopped';
  private backendPort: number | null = null;
  private healthMonitor: Promise<void> | null = null;
  private startPromise: Promise<void> | null = null;
  private readonly statusListeners = new Set<StatusListener>();
  private readonly commands: Required<BackendServiceDeps>['commands'];
  private readonly connection: Required<BackendServiceDeps>['connection'];
  private readonly fetch: typeof shellFetch;
  private readonly accessToken: () => Promise<string | null>;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(deps: BackendServiceDeps = {}) {
    this.commands = deps.commands ?? shellCommands;
    this.connection = deps.connection ?? connectionModeService;
    this.fetch = deps.fetch ?? shellFetch;
    this.accessToken = deps.accessToken ?? (() => shellCommands.getAuthToken().catch(() => null));
    this.sleep = deps.sleep ?? sleepFor;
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

  private async start(): Promise<void> {
    this.setStatus('starting');
    try {
      await this.commands.startBackend();
    } catch (error) {
      this.setStatus('unhealthy');
      console.error(LOG, 'Failed to start backend:', errorMessage(error));
      throw error;
    }
    this.backendStarted = true;
    this.setStatus('starting');
    await this.waitForPort();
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

  private async waitForPort(): Promise<void> {
    for (;;) {
      const port = await this.readPort();
      if (port !== null) {
        this.backendPort = port;
        return;
      }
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
            this.backendPort = port;
            this.backendStarted = true;
          }
        }
        if (!this.backendStarted || this.backendPort === null) {
          this.setStatus('starting');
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
