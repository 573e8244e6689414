// The sign-in state the web view keeps for itself. Reads answer null when the
// storage cannot be used; writes and removals report their failure to the
// caller, which logs it and goes on.

import { errorMessage } from '../../../../lib/bridge/bridge.ts';

export const JWT_KEY = 'quorvane_jwt';
export const LEGACY_REFRESH_TOKEN_KEY = 'quorvane_refresh_token';
export const OAUTH_NONCE_KEY = 'oauth_nonce';
export const LOGGED_OUT_KEY = 'quorvane_sso_auto_login_logged_out';
export const REDIRECT_PATH_KEY = 'quorvane_redirect_path';
export const OAUTH_REDIRECT_PATH_KEY = 'oauth_redirect_path';
export const SSO_ATTEMPTS_KEY = 'quorvane_sso_auto_login_attempts';
export const SSO_ERRORS_KEY = 'quorvane_sso_auto_login_errors';

type Area = 'session' | 'local';

function area(which: Area): Storage {
  return which === 'session' ? window.sessionStorage : window.localStorage;
}

export function readItem(which: Area, key: string): string | null {
  try {
    return area(which).getItem(key);
  } catch {
    return null;
  }
}

/** Runs one storage step; a failure is logged with `context` and does not stop the caller. */
export function tryStep(context: string, step: () => void): void {
  try {
    step();
  } catch (error) {
    console.warn(`[AuthService] ${context}:`, errorMessage(error));
  }
}

export function writeItem(which: Area, key: string, value: string): void {
  area(which).setItem(key, value);
}

export function removeItem(which: Area, key: string): void {
  area(which).removeItem(key);
}

/** The session's working copy of the access token, when it holds one that is not blank. */
export function sessionToken(): string | null {
  const token = readItem('session', JWT_KEY);
  return token && token.trim() ? token : null;
}
