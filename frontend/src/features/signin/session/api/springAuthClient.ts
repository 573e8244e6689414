// The screens' view of the server session: password sign-in, sign-up, single
// sign-on, sign-out, the session check, and a monitor that refreshes the
// token ahead of its expiry on a period that follows the token's lifetime.

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import type { ConnectionMode, ServerConfig, UserInfo } from '../../../../lib/bridge/shellCommands.ts';
import { apiClient } from '../../../../lib/http/apiClient.ts';
import { isHttpError, type HttpRequestConfig } from '../../../../lib/http/shellHttpClient.ts';
import { connectionModeService } from '../../../backend/index.ts';
import { authService, JWT_AVAILABLE_EVENT, tokenOfAnswer, userRecordOf, type AuthService } from './authService.ts';
import { hostedAuthSettings } from './hostedAuthSettings.ts';
import { adaptiveTimings, tokenExpiry } from './jwt.ts';
import {
  JWT_KEY,
  LOGGED_OUT_KEY,
  OAUTH_REDIRECT_PATH_KEY,
  REDIRECT_PATH_KEY,
  readItem,
  removeItem,
  sessionToken,
  tryStep,
  writeItem,
} from './storage.ts';

const LOG = '[SpringAuth]';
export const DESKTOP_SAAS_REFRESH_EARLY_SECONDS = 60;
export const REFRESH_FAILED_TEXT = 'Token refresh failed - please log in again';

export interface SessionUser {
  id: string;
  email: string;
  username: string;
  role: string;
  [member: string]: unknown;
}

export interface Session {
  user: SessionUser | Record<string, unknown> | null;
  access_token: string;
  expires_in: number;
  expires_at: number;
}

export interface AuthError {
  message: string;
  status?: number;
  code?: string;
  mfaRequired?: boolean;
}

export type AuthChangeEvent = 'SIGNED_IN' | 'SIGNED_OUT' | 'TOKEN_REFRESHED';
export type AuthChangeCallback = (event: AuthChangeEvent, session: Session | null) => void;

export interface SessionAnswer {
  data: { session: Session | null };
  error: AuthError | null;
}

interface PostClient {
  post(url: string, data?: unknown, config?: HttpRequestConfig): Promise<{ data: unknown }>;
}

export interface SpringAuthDeps {
  auth: AuthService;
  api: PostClient;
  connection: { getCurrentMode(): Promise<ConnectionMode>; getServerConfig(): Promise<ServerConfig | null> };
  hostedBaseUrl: () => string;
  /** Where the page goes for a sign-on when no server is configured. */
  navigate: (address: string) => void;
  now: () => number;
}

function defaultDeps(): SpringAuthDeps {
  return {
    auth: authService,
    api: apiClient,
    connection: connectionModeService,
    hostedBaseUrl: () => hostedAuthSettings().baseUrl,
    navigate: (address) => window.location.assign(address),
    now: Date.now,
  };
}

function member(value: unknown, name: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

/** A failure's text: the server's `error`, else its `message`, else the failure's own text, else `fallback`. */
export function serverErrorText(error: unknown, fallback: string): string {
  const data = isHttpError(error) ? error.response?.data : undefined;
  return nonEmpty(member(data, 'error')) ?? nonEmpty(member(data, 'message')) ?? (failureText(error) || fallback);
}

/** The desktop session's user, from the stored record. */
export function desktopUser(info: UserInfo | null): SessionUser {
  const email = nonEmpty(info?.email);
  const username = nonEmpty(info?.username);
  return { id: email ?? username ?? 'desktop-saas-user', email: email ?? '', username: username ?? email ?? 'User', role: 'USER' };
}

/** The address a sign-on returns to: `redirectTo` reduced to path and query. */
export function redirectPathOf(redirectTo: unknown, origin: string): string {
  if (typeof redirectTo !== 'string' || redirectTo === '') return '/auth/callback';
  try {
    const url = new URL(redirectTo, origin);
    return url.pathname + url.search;
  } catch {
    const trimmed = redirectTo.trim();
    return trimmed.startsWith('/') ? trimmed : `/${trimmed}`;
  }
}

/** Only a relative path or a web address may take the page somewhere else. */
function navigableAddress(address: string): boolean {
  if (/^[a-z][a-z0-9+.-]*:/i.test(address)) return /^https?:\/\//i.test(address);
  return !address.startsWith('//');
}

export class SpringAuthClient {
  private listeners: AuthChangeCallback[] = [];
  private sessionCheckInterval: ReturnType<typeof setInterval> | null = null;
  sessionCheckIntervalMs = 10000;
  tokenRefreshThresholdMs = 30000;
  private readonly deps: SpringAuthDeps;

  constructor(deps: Partial<SpringAuthDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
    this.startSessionMonitoring();
  }

  private startSessionMonitoring(): void {
    if (this.sessionCheckInterval) clearInterval(this.sessionCheckInterval);
    this.sessionCheckInterval = setInterval(() => void this.checkSession(), this.sessionCheckIntervalMs);
  }

  private async checkSession(): Promise<void> {
    try {
      const { data } = await this.getSession();
      const session = data.session;
      const now = this.deps.now();
      if (session && session.expires_at > now && session.expires_at < now + this.tokenRefreshThresholdMs) {
        console.log(LOG, 'Token expires soon; refreshing ahead of time');
        await this.refreshSession();
      }
    } catch (error) {
      console.error(LOG, 'Session check failed:', errorMessage(error));
    }
  }

  destroy(): void {
    if (this.sessionCheckInterval) clearInterval(this.sessionCheckInterval);
    this.sessionCheckInterval = null;
  }

  /** Fits the monitor's period and the refresh threshold to the token's lifetime. */
  calculateAdaptiveIntervals(token: string | null): void {
    const timings = token ? adaptiveTimings(token) : null;
    if (!timings) {
      console.warn(LOG, 'The token has no lifetime claims; the session timings stay as they are');
      return;
    }
    this.sessionCheckIntervalMs = timings.checkIntervalMs;
    this.tokenRefreshThresholdMs = timings.refreshThresholdMs;
    this.startSessionMonitoring();
  }

  onAuthStateChange(callback: AuthChangeCallback) {
    this.listeners.push(callback);
    return {
      data: {
        subscription: {
          unsubscribe: () => {
            this.listeners = this.listeners.filter((listener) => listener !== callback);
          },
        },
      },
    };
  }

  private notify(event: AuthChangeEvent, session: Session | null): void {
    for (const listener of this.listeners) {
      setTimeout(() => {
        try {
          listener(event, session);
        } catch (error) {
          console.error(LOG, 'A sign-in listener failed:', errorMessage(error));
        }
      }, 0);
    }
  }

  /** Refreshes the token the way the connection mode asks; false when it cannot. */
  private async refreshByMode(): Promise<boolean> {
    try {
      const mode = await this.deps.connection.getCurrentMode();
      if (mode === 'saas') return await this.deps.auth.refreshSupabaseToken(this.deps.hostedBaseUrl());
      const server = await this.deps.connection.getServerConfig();
      if (!server?.url) return false;
      return await this.deps.auth.refreshToken(server.url);
    } catch {
      return false;
    }
  }

  async getSession(): Promise<SessionAnswer> {
    const none: SessionAnswer = { data: { session: null }, error: null };
    try {
      let token = sessionToken();
      if (!token) return none;
      let { expiresAt, expiresIn } = tokenExpiry(token, this.deps.now());
      if (expiresIn <= DESKTOP_SAAS_REFRESH_EARLY_SECONDS) {
        const refreshed = await this.refreshByMode();
        token = refreshed ? sessionToken() : null;
        if (!token) {
          tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
          return none;
        }
        ({ expiresAt, expiresIn } = tokenExpiry(token, this.deps.now()));
      }
      if (expiresIn <= 0) {
        tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
        return none;
      }
      const user = desktopUser(await this.deps.auth.getUserInfo());
      return { data: { session: { user, access_token: token, expires_in: expiresIn, expires_at: expiresAt } }, error: null };
    } catch (error) {
      return { data: { session: null }, error: { message: failureText(error) || 'Unknown error' } };
    }
  }

  async signInWithPassword({ email, password, mfaCode }: { email: string; password: string; mfaCode?: string }) {
    try {
      const body: Record<string, string> = { username: email, password };
      if (mfaCode) body.mfaCode = mfaCode;
      const { data } = await this.deps.api.post('/api/v1/auth/login', body);
      const token = tokenOfAnswer({ session: member(data, 'session') });
      if (!token) throw new Error('Invalid token');
      tryStep('Failed to keep the token in the page session', () => writeItem('session', JWT_KEY, token));
      await this.deps.auth.saveToken(token);
      // The user record makes the session survive a restart.
      const user = member(data, 'user') ?? null;
      await this.deps.auth.rememberUser(userRecordOf(user, email));
      this.calculateAdaptiveIntervals(token);
      window.dispatchEvent(new Event(JWT_AVAILABLE_EVENT));
      const answered = member(member(data, 'session'), 'expires_in');
      const now = this.deps.now();
      const expiresIn = typeof answered === 'number' && Number.isFinite(answered) ? answered : tokenExpiry(token, now).expiresIn;
      const session: Session = {
        user: user as Session['user'],
        access_token: token,
        expires_in: expiresIn,
        expires_at: now + expiresIn * 1000,
      };
      this.notify('SIGNED_IN', session);
      return { user, session, error: null };
    } catch (failure) {
      let error: AuthError;
      if (isHttpError(failure) && failure.response) {
        const data = failure.response.data;
        const code = nonEmpty(member(data, 'error')) ?? undefined;
        error = {
          message: nonEmpty(member(data, 'message')) ?? code ?? (failureText(failure) || 'Login failed'),
          status: failure.response.status,
          code,
          mfaRequired: code === 'mfa_required',
        };
      } else {
        error = { message: failureText(failure) || 'Login failed' };
      }
      return { user: null, session: null, error };
    }
  }

  async signUp({ email, password }: { email: string; password: string; options?: unknown }) {
    try {
      const { data } = await this.deps.api.post('/api/v1/user/register', { username: email, password });
      return { user: member(data, 'user') ?? null, session: null, error: null };
    } catch (failure) {
      return { user: null, session: null, error: { message: serverErrorText(failure, 'Registration failed') } };
    }
  }

  async signInWithOAuth({ provider, options }: { provider: string; options?: { redirectTo?: string } }): Promise<{ error: AuthError | null }> {
    try {
      const redirectPath = redirectPathOf(options?.redirectTo, window.location.origin);
      // Nothing reads this back in the program (cookies may not stick on its origin).
      tryStep('Failed to keep the sign-on return path', () => {
        document.cookie = `${REDIRECT_PATH_KEY}=${encodeURIComponent(redirectPath)}; path=/; max-age=300; SameSite=Lax`;
      });
      let serverUrl: string | null = null;
      try {
        serverUrl = nonEmpty(await this.deps.connection.getServerConfig().then((config) => config?.url));
      } catch {
        serverUrl = null;
      }
      if (serverUrl) {
        let providerPath = provider;
        try {
          const url = new URL(provider, serverUrl);
          providerPath = url.pathname + url.search;
        } catch {
          // Not resolvable: handed on as it is.
        }
        try {
          await this.deps.auth.loginWithSelfHostedOAuth(providerPath, serverUrl);
          return { error: null };
        } catch (failure) {
          console.error(LOG, 'Failed to start OAuth flow', errorMessage(failure));
          return { error: { message: failureText(failure) || 'SSO redirect failed' } };
        }
      }
      if (!navigableAddress(provider)) throw new Error('SSO redirect failed');
      this.deps.navigate(provider);
      return { error: null };
    } catch (failure) {
      return { error: { message: failureText(failure) || 'SSO redirect failed' } };
    }
  }

  async signOut(): Promise<{ error: AuthError | null }> {
    tryStep('Failed to mark the sign-out', () => writeItem('session', LOGGED_OUT_KEY, '1'));
    try {
      await this.deps.api.post('/api/v1/auth/logout', undefined, { headers: { 'X-XSRF-TOKEN': xsrfToken() } });
    } catch (failure) {
      tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
      await this.deps.auth.localClearAuth().catch((error: unknown) => console.error(LOG, 'Local sign-out failed:', errorMessage(error)));
      return { error: { message: serverErrorText(failure, 'Logout failed') } };
    }
    tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
    tryStep('Failed to remove stored hosted sessions', () => {
      const keys: string[] = [];
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i);
        if (key && (key.startsWith('sb-') || key.includes('supabase'))) keys.push(key);
      }
      for (const key of keys) localStorage.removeItem(key);
    });
    tryStep('Failed to remove the sign-on return path', () => {
      document.cookie = `${REDIRECT_PATH_KEY}=; path=/; max-age=0; SameSite=Lax`;
      removeItem('local', REDIRECT_PATH_KEY);
      removeItem('local', OAUTH_REDIRECT_PATH_KEY);
    });
    tryStep('Failed to expire the cookies', expireCookies);
    try {
      await this.deps.auth.localClearAuth();
    } catch (error) {
      console.error(LOG, 'Local sign-out failed:', errorMessage(error));
    }
    this.notify('SIGNED_OUT', null);
    return { error: null };
  }

  async refreshSession(): Promise<SessionAnswer> {
    try {
      if (!(await this.refreshByMode())) {
        tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
        return { data: { session: null }, error: { message: REFRESH_FAILED_TEXT } };
      }
      const { data, error } = await this.getSession();
      if (error || !data.session) return { data: { session: null }, error: error ?? { message: REFRESH_FAILED_TEXT } };
      this.calculateAdaptiveIntervals(readItem('session', JWT_KEY));
      this.notify('TOKEN_REFRESHED', data.session);
      return { data, error: null };
    } catch (failure) {
      return { data: { session: null }, error: { message: serverErrorText(failure, 'Token refresh failed') } };
    }
  }
}

function cookieValue(name: string): string | null {
  for (const part of document.cookie.split(';')) {
    const [key, ...rest] = part.trim().split('=');
    if (key === name) return rest.join('=');
  }
  return null;
}

function xsrfToken(): string {
  try {
    const raw = cookieValue('XSRF-TOKEN');
    return raw === null ? '' : decodeURIComponent(raw);
  } catch {
    return '';
  }
}

function expireCookies(): void {
  for (const part of document.cookie.split(';')) {
    const name = part.split('=')[0]?.trim();
    if (name) document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/`;
  }
}

export const springAuth = new SpringAuthClient();
