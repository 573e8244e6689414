// Wraps the webview's own fetch so that requests to the hosted service land in
// the daily log. Installed once at start-up; a request whose options carry
// SKIP_FETCH_LOG set to true is passed on unlogged (its caller logs it itself).

import {
  REQUEST_OBJECT_BODY,
  isLoggedUrl,
  logTrafficFailure,
  logTrafficRequest,
  logTrafficResponse,
  type TrafficRequest,
} from './httpTrafficLog.ts';
import { safeErrorMessage } from './masking.ts';

export const SKIP_FETCH_LOG = '__tevkpdfSkipFetchLog';

/** Request options with the marker that keeps a request out of the traffic log. */
export type LoggableRequestInit = RequestInit & { [SKIP_FETCH_LOG]?: boolean };

const WRAPPED = Symbol.for('tevkpdf.fetchLogger.wrapped');

type Fetch = typeof fetch;

function headerEntries(headers: HeadersInit | undefined): [string, string][] {
  if (!headers) return [];
  if (headers instanceof Headers) return Array.from(headers.entries());
  if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)]);
  return Object.entries(headers).map(([name, value]) => [name, String(value)]);
}

function describe(input: RequestInfo | URL, init: RequestInit | undefined): TrafficRequest {
  const isRequest = typeof Request !== 'undefined' && input instanceof Request;
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : (input as Request).url;
  const headers: Record<string, string> = {};
  if (isRequest) for (const [name, value] of (input as Request).headers.entries()) headers[name] = value;
  for (const [name, value] of headerEntries(init?.headers)) headers[name] = value;
  let body: unknown = init?.body ?? null;
  if (init?.body === undefined && isRequest && (input as Request).body !== null) body = REQUEST_OBJECT_BODY;
  const method = init?.method ?? (isRequest ? (input as Request).method : 'GET');
  return { method: method.toUpperCase(), url, headers, body };
}

/** The wrapper around one fetch function. */
export function createLoggingFetch(original: Fetch): Fetch {
  const wrapped = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    let options = init;
    let skip = false;
    if (options && Object.prototype.hasOwnProperty.call(options, SKIP_FETCH_LOG)) {
      const { [SKIP_FETCH_LOG]: marker, ...rest } = options as LoggableRequestInit;
      skip = marker === true;
      options = rest;
    }
    let request: TrafficRequest | null = null;
    try {
      if (!skip) {
        const url = typeof input === 'string' ? input : input instanceof URL ? input.href : (input as Request).url;
        if (isLoggedUrl(url)) {
          request = describe(input, options);
          logTrafficRequest(request);
        }
      }
    } catch (error) {
      request = null;
      console.warn('[fetchLogger] Failed to log request:', safeErrorMessage(error));
    }
    const call = options === undefined ? original(input) : original(input, options);
    if (!request) return call;

    const started = Date.now();
    let response: Response;
    try {
      response = await call;
    } catch (error) {
      logTrafficFailure(request, error, Date.now() - started);
      throw error;
    }
    try {
      logTrafficResponse(request, response.clone(), Date.now() - started);
    } catch (error) {
      console.warn('[fetchLogger] Failed to log response:', safeErrorMessage(error));
    }
    return response;
  };
  Object.defineProperty(wrapped, WRAPPED, { value: true });
  return wrapped as Fetch;
}

/** Installs the wrapper around the global fetch; a second call changes nothing. */
export function installFetchLogger(): void {
  const current = globalThis.fetch as Fetch & { [WRAPPED]?: boolean };
  if (typeof current !== 'function' || current[WRAPPED]) return;
  globalThis.fetch = createLoggingFetch(current.bind(globalThis));
}
