// The desktop session keeper: where the access token and the user record
// live (the keyring and the connection store through the shell, with a
// working copy in the page session), the expiry test, the token refresh, the
// server logout, and the single sign-on round trip through the system
// browser that comes back as a "deep-link" event.

import { routePath } from '../../../../lib/basePath.ts';
import { errorMessage, listen as bridgeListen, type BridgeEvent, type Unlisten } from '../../../../lib/bridge/bridge.ts';
import {
  DEEP_LINK_EVENT,
  shellCommands,
  shellFacilities,
  type ConnectionConfig,
  type ServerConfig,
  type UserInfo,
} from '../../../../lib/bridge/shellCommands.ts';
import { plainHttpClient } from '../../../../lib/http/plainHttpClient.ts';
import { setAuthSession, type AuthSession } from '../../../../lib/http/apiClientSetup.ts';
import { trimTrailingSlash } from '../../../../lib/url.ts';
import { backendService, connectionModeService } from '../../../backend/index.ts';
import { addressForLog, linkParams } from './deepLink.ts';
import { hostedAuthSettings, type HostedAuthSettings } from './hostedAuthSettings.ts';
import { isTokenExpiringSoon } from './jwt.ts';
import {
  JWT_KEY,
  LEGACY_REFRESH_TOKEN_KEY,
  OAUTH_NONCE_KEY,
  readItem,
  removeItem,
  sessionToken,
  tryStep,
  writeItem,
} from './storage.ts';

const LOG = '[AuthService]';
export const JWT_AVAILABLE_EVENT = 'jwt-available';
export const SSO_TIMEOUT_MS = 120000;
/** A cached token is used while it has at least this many seconds left. */
const CACHE_LEEWAY_SECONDS = 5;

export const SSO_TEXTS = {
  timedOut: 'SSO login timed out. Please try again.',
  noBrowser: 'Unable to open system browser for SSO. Please check your system settings.',
  startFailed: 'Failed to start SSO login',
  listenFailed: 'Failed to listen for deep link events',
  notSuccessful: 'Authentication was not successful.',
  nonce: 'Invalid authentication state. Nonce validation failed.',
  completeFailed: 'Failed to complete SSO',
} as const;

type AuthCommands = Pick<
  typeof shellCommands,
  | 'saveAuthToken'
  | 'getAuthToken'
  | 'clearAuthToken'
  | 'saveRefreshToken'
  | 'getRefreshToken'
  | 'clearRefreshToken'
  | 'saveUserInfo'
  | 'getUserInfo'
  | 'clearUserInfo'
>;

export interface AuthServiceDeps {
  commands: AuthCommands;
  connection: {
    getCurrentConfig(): Promise<ConnectionConfig>;
    switchToSelfHosted(config: ServerConfig): Promise<void>;
  };
  backend: { initializeExternalBackend(): void };
  /** The client of the self-hosted refresh: no base address, no interceptors. */
  refreshClient: { post(url: string, data: unknown, config: { headers: Record<string, string> }): Promise<{ data: unknown }> };
  /** The web view's own HTTP. */
  pageFetch: (input: string, init?: RequestInit) => Promise<Response>;
  listen: <T>(event: string, handler: (event: BridgeEvent<T>) => void) => Promise<Unlisten>;
  openInBrowser: (url: string) => Promise<unknown>;
  randomUUID: () => string;
  hostedAuth: () => HostedAuthSettings;
  ssoTimeoutMs: number;
}

function defaultDeps(): AuthServiceDeps {
  return {
    commands: shellCommands,
    connection: connectionModeService,
    backend: backendService,
    refreshClient: plainHttpClient,
    pageFetch: (input, init) => fetch(input, init),
    listen: bridgeListen,
    openInBrowser: shellFacilities.openInBrowser,
    randomUUID: () => crypto.randomUUID(),
    hostedAuth: hostedAuthSettings,
    ssoTimeoutMs: SSO_TIMEOUT_MS,
  };
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

function member(value: unknown, name: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
}

/** The token of a login or refresh answer: `session.access_token`, else `access_token`, else `token`. */
export function tokenOfAnswer(answer: unknown): string | null {
  return text(member(member(answer, 'session'), 'access_token')) ?? text(member(answer, 'access_token')) ?? text(member(answer, 'token'));
}

/** The user record kept for a server user object: user name (else e-mail, else `fallback`) and e-mail. */
export function userRecordOf(user: unknown, fallback: string): UserInfo {
  const email = text(member(user, 'email'));
  return { username: text(member(user, 'username')) ?? email ?? fallback, email };
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

export class AuthService {
  private userInfo: UserInfo | null = null;
  private cachedToken: string | null = null;
  private refreshPromise: Promise<boolean> | null = null;
  private readonly deps: AuthServiceDeps;

  constructor(deps: Partial<AuthServiceDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
  }

  isTokenExpiringSoon(token: string, leewaySeconds = 30): boolean {
    return isTokenExpiringSoon(token, leewaySeconds);
  }

  async saveTokenEverywhere(token: string, refreshToken?: string, notify = true): Promise<void> {
    if (!token || !token.trim()) throw new Error('Invalid token');
    try {
      await this.deps.commands.saveAuthToken(token);
    } catch (error) {
      console.error(LOG, 'Failed to save the token in the keyring:', errorMessage(error));
    }
    tryStep('Failed to keep the token in the page session', () => writeItem('session', JWT_KEY, token));
    this.cachedToken = token;
    if (refreshToken) {
      try {
        await this.deps.commands.saveRefreshToken(refreshToken);
      } catch (error) {
        console.error(LOG, 'Failed to save the refresh token:', errorMessage(error));
      }
      tryStep('Failed to remove the old refresh token copy', () => removeItem('local', LEGACY_REFRESH_TOKEN_KEY));
    }
    if (notify) window.dispatchEvent(new Event(JWT_AVAILABLE_EVENT));
  }

  saveToken(token: string): Promise<void> {
    return this.saveTokenEverywhere(token, undefined, false);
  }

  async getAuthToken(): Promise<string | null> {
    try {
      if (this.cachedToken) {
        if (!isTokenExpiringSoon(this.cachedToken, CACHE_LEEWAY_SECONDS)) return this.cachedToken;
        this.cachedToken = null;
      }
      let token: string | null = null;
      try {
        token = await this.deps.commands.getAuthToken();
      } catch {
        token = null;
      }
      if (!text(token)) token = readItem('session', JWT_KEY);
      if (!text(token)) return null;
      this.cachedToken = token;
      return token;
    } catch {
      return null;
    }
  }

  async awaitRefreshIfInProgress(): Promise<boolean> {
    const pending = this.refreshPromise;
    if (!pending) return false;
    try {
      return await pending;
    } catch {
      return false;
    }
  }

  /** Removes every copy of the tokens; each step's failure is logged and the next still runs. */
  async clearTokenEverywhere(): Promise<void> {
    this.cachedToken = null;
    try {
      await this.deps.commands.clearAuthToken();
    } catch (error) {
      console.error(LOG, 'Failed to clear the token in the keyring:', errorMessage(error));
    }
    try {
      await this.deps.commands.clearRefreshToken();
    } catch (error) {
      console.error(LOG, 'Failed to clear the refresh token:', errorMessage(error));
    }
    tryStep('Failed to remove the stored token', () => removeItem('local', JWT_KEY));
    tryStep('Failed to remove the stored refresh token', () => removeItem('local', LEGACY_REFRESH_TOKEN_KEY));
    // The page session's copy goes too: requests would go on carrying it.
    tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
  }

  async localClearAuth(): Promise<void> {
    await this.clearTokenEverywhere().catch(() => undefined);
    try {
      await this.deps.commands.clearUserInfo();
    } catch (error) {
      console.error(LOG, 'Failed to clear the user record:', errorMessage(error));
    }
    this.userInfo = null;
  }

  async getUserInfo(): Promise<UserInfo | null> {
    if (this.userInfo) return this.userInfo;
    try {
      const stored = await this.deps.commands.getUserInfo();
      if (stored) this.userInfo = stored;
      return stored ?? null;
    } catch {
      return null;
    }
  }

  /** Keeps the record of the user who just signed in, in the store and in memory. */
  async rememberUser(user: UserInfo): Promise<void> {
    this.userInfo = user;
    try {
      await this.deps.commands.saveUserInfo(user.username, user.email);
    } catch (error) {
      console.error(LOG, 'Failed to save the user record:', errorMessage(error));
    }
  }

  private singleFlight(run: () => Promise<boolean>): Promise<boolean> {
    if (this.refreshPromise) return this.refreshPromise;
    const pending = run().finally(() => {
      if (this.refreshPromise === pending) this.refreshPromise = null;
    });
    this.refreshPromise = pending;
    return pending;
  }

  /** Refreshes the access token against a self-hosted server; concurrent callers share one refresh. */
  refreshToken(serverUrl: string): Promise<boolean> {
    return this.singleFlight(async () => {
      const token = await this.getAuthToken();
      if (!token) {
        this.userInfo = null;
        return false;
      }
      try {
        const answer = await this.deps.refreshClient.post(
          `${trimTrailingSlash(serverUrl)}/api/v1/auth/refresh`,
          {},
          { headers: { Authorization: `Bearer ${token}` } },
        );
        const next = tokenOfAnswer(answer.data);
        if (!next) {
          console.error(LOG, 'Refresh response missing token payload');
          this.userInfo = null;
          await this.logout();
          return false;
        }
        await this.saveTokenEverywhere(next, undefined, false);
        this.userInfo = await this.getUserInfo();
        return true;
      } catch (error) {
        console.error(LOG, 'Token refresh failed:', errorMessage(error));
        this.userInfo = null;
        await this.logout();
        return false;
      }
    });
  }

  /** The hosted refresh grant; off (false, nothing sent) while the hosted service's address or key is not set. */
  refreshSupabaseToken(baseUrl: string): Promise<boolean> {
    const { apiKey } = this.deps.hostedAuth();
    const base = trimTrailingSlash(baseUrl ?? '');
    if (!base || !apiKey) {
      console.warn(LOG, 'Hosted sign-in is not configured in this build; no token refresh');
      return Promise.resolve(false);
    }
    return this.singleFlight(async () => {
      let refreshToken: string | null = null;
      try {
        refreshToken = await this.deps.commands.getRefreshToken();
      } catch {
        refreshToken = null;
      }
      if (!text(refreshToken)) {
        console.warn(LOG, 'No refresh token available');
        this.userInfo = null;
        return false;
      }
      try {
        const response = await this.deps.pageFetch(`${base}/auth/v1/token?grant_type=refresh_token`, {
          method: 'POST',
          headers: { apikey: apiKey, 'Content-Type': 'application/json' },
          body: JSON.stringify({ refresh_token: refreshToken }),
        });
        if (!response.ok) throw new Error(`Hosted token refresh failed with status ${response.status}`);
        const answer: unknown = await response.json();
        const access = text(member(answer, 'access_token'));
        if (!access) throw new Error('Hosted token refresh answered no access token');
        await this.saveTokenEverywhere(access, text(member(answer, 'refresh_token')) ?? undefined, false);
        this.userInfo = await this.getUserInfo();
        return true;
      } catch (error) {
        console.error(LOG, 'Hosted token refresh failed:', errorMessage(error));
        this.userInfo = null;
        await this.logout();
        return false;
      }
    });
  }

  /** Signs out on the self-hosted server (when there is one and a token) and clears everything locally. */
  async logout(): Promise<void> {
    let serverUrl: string | null = null;
    try {
      serverUrl = text((await this.deps.connection.getCurrentConfig()).server_config?.url);
    } catch {
      serverUrl = null;
    }
    const token = await this.getAuthToken();
    if (serverUrl && token) {
      const base = trimTrailingSlash(serverUrl);
      for (const path of ['/api/v1/auth/logout', '/logout']) {
        try {
          const response = await this.deps.pageFetch(base + path, {
            method: 'POST',
            headers: { Authorization: `Bearer ${token}` },
            credentials: 'include',
          });
          if (response.status >= 400 && response.status !== 401 && response.status !== 403) {
            console.warn(LOG, `Server logout ${path} answered ${response.status}`);
          }
        } catch (error) {
          console.warn(LOG, `Server logout ${path} failed:`, errorMessage(error));
        }
      }
    }
    try {
      await this.clearTokenEverywhere();
      await this.deps.commands.clearUserInfo();
      this.userInfo = null;
    } catch (error) {
      console.error(LOG, 'Failed to clear the sign-in state:', errorMessage(error));
      this.userInfo = null;
      await this.clearTokenEverywhere().catch(() => undefined);
    }
  }

  /** Restores the sign-in state at start-up (not on the first launch). */
  async initializeAuthState(path = routePath()): Promise<void> {
    if (path.startsWith('/login') || path.startsWith('/setup')) {
      // The sign-in flow owns the state while it has a token of its own.
      if (sessionToken()) return;
      await this.clearTokenEverywhere();
      try {
        await this.deps.commands.clearUserInfo();
      } catch (error) {
        console.error(LOG, 'Failed to clear the user record:', errorMessage(error));
      }
      this.userInfo = null;
      return;
    }
    const token = await this.getAuthToken();
    const user = await this.getUserInfo();
    if (token && user) {
      this.userInfo = user;
      tryStep('Failed to keep the token in the page session', () => writeItem('session', JWT_KEY, token));
      // Whoever read the session before the restore reads it again.
      window.dispatchEvent(new Event(JWT_AVAILABLE_EVENT));
      return;
    }
    this.userInfo = null;
    await this.clearTokenEverywhere().catch(() => undefined);
  }

  /** The browser sign-on: completes the session once the server's link comes back with the token. */
  loginWithSelfHostedOAuth(providerPath: string, serverUrl: string): Promise<UserInfo> {
    const nonce = this.deps.randomUUID();
    tryStep('Failed to keep the sign-on nonce', () => writeItem('session', OAUTH_NONCE_KEY, nonce));
    const base = trimTrailingSlash(serverUrl);
    let target = providerPath.startsWith('http')
      ? providerPath
      : base + (providerPath.startsWith('/') ? '' : '/') + providerPath;
    try {
      const url = new URL(target);
      url.searchParams.set('shell', '1');
      url.searchParams.set('nonce', nonce);
      target = url.toString();
    } catch {
      // Not a URL: used as it is.
    }

    return new Promise<UserInfo>((resolve, reject) => {
      let ended = false;
      let unlisten: Unlisten | null = null;
      // Ends the flow once: listening stops, the timer goes, the nonce goes.
      const end = (): boolean => {
        if (ended) return false;
        ended = true;
        unlisten?.();
        clearTimeout(timer);
        tryStep('Failed to remove the sign-on nonce', () => removeItem('session', OAUTH_NONCE_KEY));
        return true;
      };
      const fail = (message: string) => {
        if (end()) reject(new Error(message));
      };
      const timer = setTimeout(() => fail(SSO_TEXTS.timedOut), this.deps.ssoTimeoutMs);

      const onLink = async ({ payload }: BridgeEvent<unknown>) => {
        if (ended || typeof payload !== 'string' || payload === '') return;
        let completing = false;
        try {
          const param = linkParams(payload);
          const stored = readItem('session', OAUTH_NONCE_KEY);
          const type = param('type');
          const error = param('error');
          if (type === 'sso-error' || error !== null) {
            // Only the server this flow went to knows its nonce.
            if (!stored || param('nonce') !== stored) {
              console.warn(LOG, 'Ignored a sign-on error link of another flow:', addressForLog(payload));
              return;
            }
            fail(text(error) ?? SSO_TEXTS.notSuccessful);
            return;
          }
          if (type !== 'sso' && type !== 'sso-selfhosted') return;
          const token = param('access_token');
          if (!token) return;
          const nonceParam = param('nonce');
          if (!nonceParam || !stored || nonceParam !== stored) {
            console.error(LOG, 'Sign-on nonce mismatch: the link may be forged');
            fail(SSO_TEXTS.nonce);
            return;
          }
          end();
          completing = true;
          const user = await this.completeSelfHostedSession(base, token);
          try {
            await this.deps.connection.switchToSelfHosted({ url: base });
          } catch (switchError) {
            console.error(LOG, 'Failed to keep the server after sign-on:', errorMessage(switchError));
          }
          try {
            this.deps.backend.initializeExternalBackend();
          } catch (backendError) {
            console.error(LOG, 'Failed to start following the server:', errorMessage(backendError));
          }
          resolve(user);
        } catch (failure) {
          const message = failureText(failure) || SSO_TEXTS.completeFailed;
          if (completing) reject(new Error(message));
          else fail(message);
        }
      };

      void (async () => {
        try {
          try {
            unlisten = await this.deps.listen<unknown>(DEEP_LINK_EVENT, (event) => void onLink(event));
          } catch {
            fail(SSO_TEXTS.listenFailed);
            return;
          }
          if (ended) {
            unlisten();
            return;
          }
          console.log(LOG, 'Opening the sign-on page in the system browser:', addressForLog(target));
          try {
            await this.deps.openInBrowser(target);
          } catch (error) {
            console.error(LOG, 'Failed to open the system browser:', errorMessage(error));
            fail(SSO_TEXTS.noBrowser);
          }
        } catch (error) {
          fail(failureText(error) || SSO_TEXTS.startFailed);
        }
      })();
    });
  }

  /** Reads the user of a token the server handed back and keeps the session. */
  async completeSelfHostedSession(base: string, token: string): Promise<UserInfo> {
    let user: unknown;
    try {
      const response = await this.deps.pageFetch(`${base}/api/v1/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
      if (!response.ok) throw new Error(`The server answered ${response.status} for the signed-in user`);
      const answer: unknown = await response.json().catch(() => {
        throw new Error('The server answered no JSON for the signed-in user');
      });
      user = member(answer, 'user') ?? answer;
      if (user === null || typeof user !== 'object' || Array.isArray(user)) {
        throw new Error('The server answered no user record');
      }
    } catch (error) {
      console.error(LOG, 'Failed to read the signed-in user:', errorMessage(error));
      throw error;
    }
    const record = userRecordOf(user, 'User');
    this.userInfo = record;
    await this.saveTokenEverywhere(token);
    await this.rememberUser(record);
    return record;
  }
}

/** What the document-server client needs of a session keeper. */
export function authSessionOf(service: AuthService): AuthSession {
  return {
    getAuthToken: () => service.getAuthToken(),
    awaitRefreshIfInProgress: () => service.awaitRefreshIfInProgress(),
    refreshToken: (serverUrl) => service.refreshToken(serverUrl),
  };
}

export const authService = new AuthService();

// Every document-server request of a self-hosted session takes its token and
// its refresh from here.
setAuthSession(authSessionOf(authService));
