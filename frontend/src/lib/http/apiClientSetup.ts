// The document-server client's own interceptors: base URL, identification
// headers, the bearer token of a self-hosted server, the server-ready gate,
// the token refresh on 401 and the 403 notice.

import { shellCommands, type ConnectionMode, type ServerConfig } from '../bridge/shellCommands.ts';
import { showToast as defaultShowToast, type ToastOptions } from '../toast/toastService.ts';
import { trimTrailingSlash } from '../url.ts';
import { maskUrl, safeErrorMessage } from '../logs/masking.ts';
import { BACKEND_NOT_READY, backendNotReadyError } from './backendNotReady.ts';
import { localText } from './httpErrorHandler.ts';
import { appendParams, type HttpRequestConfig } from './shellHttpClient.ts';

const LOG = '[apiClientSetup]';
export const SERVER_URL_KEY = 'server_url';
export const OFFLINE_TOAST_INTERVAL_MS = 4000;
const AUTH_ME_PATH = '/api/v1/auth/me';

/** What the client needs of the sign-in session. */
export interface AuthSession {
  getAuthToken(): Promise<string | null>;
  /** Waits for a refresh in flight; false when there is none or it failed. */
  awaitRefreshIfInProgress(): Promise<boolean>;
  /** Refreshes the self-hosted token against the server; false when it could not. */
  refreshToken(serverUrl: string): Promise<boolean>;
}

async function storedToken(): Promise<string | null> {
  try {
    const token = await shellCommands.getAuthToken();
    if (token && token.trim()) return token;
  } catch {
    // Fall back to the page session's copy.
  }
  try {
    const token = sessionStorage.getItem('quorvane_jwt');
    return token && token.trim() ? token : null;
  } catch {
    return null;
  }
}

const defaultSession: AuthSession = {
  getAuthToken: storedToken,
  awaitRefreshIfInProgress: async () => false,
  refreshToken: async () => false,
};

let session: AuthSession = defaultSession;

/** Plugs in the sign-in session; without one there is no token refresh. `null` restores the default. */
export function setAuthSession(next: Partial<AuthSession> | null): void {
  session = next ? { ...defaultSession, ...next } : defaultSession;
}

/**
 * The sign-in session's token as the client's requests get it: from the
 * session's cache, the keyring only when the session holds none. For the
 * page's other requests to the self-hosted server (the health probe).
 */
export function sessionAuthToken(): Promise<string | null> {
  return session.getAuthToken();
}

export function sameOrigin(url: string | undefined, base: string): boolean {
  try {
    return new URL(url ?? '').origin === new URL(base).origin;
  } catch {
    return false;
  }
}

/** The connection settings: hosted mode with the local server, or a self-hosted server. */
export interface ConnectionSettings {
  getCurrentMode(): Promise<ConnectionMode>;
  getServerConfig(): Promise<ServerConfig | null>;
}

/** Gives the base address of document-server requests. */
export interface BaseUrlRouter {
  getBaseUrl(endpoint?: string): Promise<string>;
}

/** The local server's readiness. */
export interface ServerReadiness {
  isBackendHealthy(): boolean;
  checkBackendHealth(): Promise<boolean>;
}

export interface ApiClientSetupDeps {
  connection?: ConnectionSettings;
  router?: BaseUrlRouter;
  backend?: ServerReadiness;
  deviceId?: () => string | null;
  showToast?: (options: ToastOptions) => unknown;
  now?: () => number;
}

/** The services the page's document-server client reads; connected once when the page starts. */
export type ApiClientServices = Required<Pick<ApiClientSetupDeps, 'connection' | 'router' | 'backend' | 'deviceId'>>;

function notConnected(): never {
  throw new Error('The document-server client is not connected to the connection and server services');
}

let services: ApiClientServices = {
  connection: { getCurrentMode: async () => notConnected(), getServerConfig: async () => notConnected() },
  router: { getBaseUrl: async () => notConnected() },
  backend: { isBackendHealthy: () => false, checkBackendHealth: async () => false },
  deviceId: () => null,
};

/** Connects the client to the page's connection settings, router, server and device id. */
export function connectApiClient(next: ApiClientServices): void {
  services = next;
}

export type Resend = (config: HttpRequestConfig) => Promise<unknown>;

function errorCode(error: unknown): unknown {
  return typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
}

export function createApiClientSetup(deps: ApiClientSetupDeps = {}) {
  // Read at each request, so the page's client follows connectApiClient.
  const connection = () => deps.connection ?? services.connection;
  const router = () => deps.router ?? services.router;
  const backend = () => deps.backend ?? services.backend;
  const deviceId = () => (deps.deviceId ?? services.deviceId)();
  const toast = deps.showToast ?? defaultShowToast;
  const now = deps.now ?? Date.now;
  let lastOfflineToast = -Infinity;

  async function onRequest(incoming: HttpRequestConfig): Promise<HttpRequestConfig> {
    const config: HttpRequestConfig = { ...incoming, headers: { ...incoming.headers } };
    const headers = config.headers!;
    const mode = await connection().getCurrentMode();
    try {
      const base = await router().getBaseUrl(config.url);
      if (!/^http/i.test(config.url ?? '')) {
        // The client sends an absolute address as it is, so the parameters go into its query now.
        config.url = appendParams(base + (config.url ?? ''), config.params);
        config.params = undefined;
      }
      try {
        localStorage.setItem(SERVER_URL_KEY, base);
      } catch {
        // Only a convenience copy.
      }
      const id = deviceId();
      if (id) headers['X-Device-Id'] = id;
      if (mode === 'selfhosted') {
        config.withCredentials = true;
        await session.awaitRefreshIfInProgress();
        const token = await session.getAuthToken();
        // The token belongs to the configured server and goes nowhere else.
        if (!token) console.warn(LOG, 'Self-hosted mode but no auth token available');
        else if (sameOrigin(config.url, base)) headers.Authorization = `Bearer ${token}`;
      } else {
        config.withCredentials = false;
      }
    } catch (error) {
      if (errorCode(error) === BACKEND_NOT_READY) console.debug(LOG, 'Backend not ready yet (expected during startup).');
      else console.error(LOG, 'Error in request interceptor:', safeErrorMessage(error));
    }

    if (mode === 'saas' && !config.skipBackendReadyCheck) {
      if (!backend().isBackendHealthy()) {
        await backend().checkBackendHealth().catch(() => false);
      }
      if (!backend().isBackendHealthy()) {
        const method = (config.method ?? 'GET').toUpperCase();
        if (method !== 'GET' && now() - lastOfflineToast >= OFFLINE_TOAST_INTERVAL_MS) {
          lastOfflineToast = now();
          toast({
            alertType: 'error',
            title: localText('backendHealth.offline', 'Backend Offline'),
            body: localText('backendHealth.wait', 'Please wait for the backend to finish launching and try again.'),
          });
        }
        throw backendNotReadyError();
      }
    }
    return config;
  }

  async function refreshFor(config: HttpRequestConfig): Promise<boolean> {
    if ((await connection().getCurrentMode()) !== 'selfhosted') return false;
    const server = await connection().getServerConfig();
    if (!server?.url) return false;
    const base = trimTrailingSlash(server.url);
    // A 401 from another origin says nothing about this server's session.
    if (!sameOrigin(config.url, base)) return false;
    return session.refreshToken(base).catch(() => false);
  }

  async function onResponseRejected(error: unknown, resend: Resend): Promise<unknown> {
    const { config, response } = (typeof error === 'object' && error !== null ? error : {}) as {
      config?: HttpRequestConfig;
      response?: { status?: number };
    };
    const status = response?.status;
    if (status === 401 && config && !config._retry) {
      if ((config.url ?? '').includes(AUTH_ME_PATH)) throw error;
      console.log(LOG, '401 on path:', window.location.pathname, maskUrl(config.url ?? ''));
      if (config.skipAuthRedirect) throw error;
      config._retry = true;
      if (await refreshFor(config)) {
        const token = await session.getAuthToken();
        const headers = { ...config.headers };
        if (token) headers.Authorization = `Bearer ${token}`;
        else console.warn(LOG, 'No token available after successful refresh!');
        return resend({ ...config, headers, _retry: true });
      }
      toast({
        alertType: 'error',
        title: localText('auth.sessionExpired', 'Session Expired'),
        body: localText('auth.pleaseLoginAgain', 'Please login again.'),
      });
    } else if (status === 403) {
      toast({
        alertType: 'error',
        title: localText('auth.accessDenied', 'Access Denied'),
        body: localText('auth.insufficientPermissions', 'You do not have permission to perform this action.'),
      });
    }
    throw error;
  }

  return { onRequest, onResponseRejected };
}
