// The browser id sent with every document-server request as "X-Browser-Id".

import type { HttpRequestConfig } from './shellHttpClient.ts';

export const BROWSER_ID_KEY = 'quorvane_browser_id';
export const BROWSER_ID_HEADER = 'X-Browser-Id';

/** The id kept in local storage, made on first use; a per-session id when storage cannot be used. */
export function getBrowserId(): string {
  try {
    let id = localStorage.getItem(BROWSER_ID_KEY);
    if (!id) {
      id = crypto.randomUUID();
      localStorage.setItem(BROWSER_ID_KEY, id);
    }
    return id;
  } catch {
    console.warn('localStorage unavailable, using session-based ID');
    return `session_${crypto.randomUUID()}`;
  }
}

export function browserIdInterceptor(config: HttpRequestConfig): HttpRequestConfig {
  return { ...config, headers: { ...config.headers, [BROWSER_ID_HEADER]: getBrowserId() } };
}
