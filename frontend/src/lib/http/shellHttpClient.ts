// A request client whose transport is the shell's HTTP facility rather than
// the webview's network stack. It has the familiar request/get/post shape,
// interceptor lists and error records that callers test with `isAxiosError`.

import {
  RESPONSE_DRAIN_LIMIT,
  logTrafficFailure,
  logTrafficRequest,
  logTrafficResponse,
  type TrafficRequest,
} from '../logs/httpTrafficLog.ts';
import { maskText, maskUrl, safeErrorMessage } from '../logs/masking.ts';
import { hasNoBody, joinParts, shellFetch, CANCELLED_MESSAGE, type ShellHttpResponse } from './shellFetch.ts';

export type ResponseType = 'json' | 'text' | 'blob' | 'arraybuffer';
export type HttpHeaders = Record<string, string>;

/** What callers hand in to cancel a request (made with `CancelToken.source()`). */
export interface CancelTokenLike {
  readonly promise: Promise<unknown>;
  readonly reason?: unknown;
}

export interface HttpRequestConfig {
  url?: string;
  method?: string;
  baseURL?: string;
  params?: Record<string, unknown>;
  headers?: HttpHeaders;
  data?: unknown;
  responseType?: ResponseType;
  timeout?: number;
  withCredentials?: boolean;
  suppressErrorToast?: boolean;
  skipAuthRedirect?: boolean;
  skipBackendReadyCheck?: boolean;
  _retry?: boolean;
  cancelToken?: CancelTokenLike;
  signal?: AbortSignal;
}

export interface HttpResponse<T = unknown> {
  data: T;
  status: number;
  statusText: string;
  /** Keyed by lower-case header name. */
  headers: HttpHeaders;
  config: HttpRequestConfig;
}

export const DEFAULT_TIMEOUT_MS = 120000;
export const USER_AGENT = 'TevkPDF-Desktop/1.0 Shell';

export const CLIENT_DEFAULTS: Readonly<HttpRequestConfig> = Object.freeze({
  baseURL: '',
  headers: { 'User-Agent': USER_AGENT },
  timeout: DEFAULT_TIMEOUT_MS,
  responseType: 'json',
  withCredentials: false,
});

export const ERR_CANCELED = 'ERR_CANCELED';

/** What an error's JSON form keeps of its request: never the headers, the parameters or the body. */
export interface LoggableRequestConfig {
  url?: string;
  method?: string;
  baseURL?: string;
  timeout?: number;
  responseType?: ResponseType;
  withCredentials?: boolean;
}

function loggableConfig(config: HttpRequestConfig): LoggableRequestConfig {
  const { url, method, baseURL, timeout, responseType, withCredentials } = config;
  return {
    url: url === undefined ? undefined : maskUrl(url),
    method,
    baseURL: baseURL === undefined ? undefined : maskUrl(baseURL),
    timeout,
    responseType,
    withCredentials,
  };
}

/**
 * A failed request. Its request configuration and response are there for the
 * client's own handlers (a retry needs the headers) but are not own
 * properties: printing the error, or its JSON form, never shows the request's
 * headers or body.
 */
export class HttpError<T = unknown> extends Error {
  readonly isAxiosError = true;
  code: string;
  readonly #config: HttpRequestConfig;
  readonly #response: HttpResponse<T> | undefined;

  constructor(message: string, code: string, config: HttpRequestConfig, response?: HttpResponse<T>) {
    super(message);
    this.name = 'HttpError';
    this.code = code;
    this.#config = config;
    this.#response = response;
  }

  get config(): HttpRequestConfig {
    return this.#config;
  }

  get response(): HttpResponse<T> | undefined {
    return this.#response;
  }

  toJSON(): { message: string; name: string; config: LoggableRequestConfig; code: string } {
    return { message: this.message, name: this.name, config: loggableConfig(this.#config), code: this.code };
  }
}

export function isHttpError(error: unknown): error is HttpError {
  return typeof error === 'object' && error !== null && (error as { isAxiosError?: unknown }).isAxiosError === true;
}

/** A request that its caller cancelled (not a failure of the server or the network). */
export function isCancel(error: unknown): boolean {
  return isHttpError(error) && error.code === ERR_CANCELED;
}

class CancelTokenImpl implements CancelTokenLike {
  readonly promise: Promise<unknown>;
  reason: unknown = undefined;
  private resolve!: (reason: unknown) => void;

  constructor() {
    this.promise = new Promise((resolve) => {
      this.resolve = resolve;
    });
  }

  cancel(message?: string): void {
    if (this.reason !== undefined) return;
    this.reason = { message: message ?? CANCELLED_MESSAGE };
    this.resolve(this.reason);
  }
}

export const CancelToken = {
  source(): { token: CancelTokenLike; cancel: (message?: string) => void } {
    const token = new CancelTokenImpl();
    return { token, cancel: (message) => token.cancel(message) };
  },
};

// Status codes and transport messages, tested in this order.
const STATUS_ERRORS: [(status: number) => boolean, string, string][] = [
  [(s) => s === 401, 'ERR_UNAUTHORIZED', 'Authentication failed - Invalid credentials'],
  [(s) => s === 403, 'ERR_FORBIDDEN', 'Access denied - Insufficient permissions'],
  [(s) => s === 404, 'ERR_NOT_FOUND', 'Endpoint not found - Server may not support this operation'],
  [(s) => s === 500, 'ERR_SERVER_ERROR', 'Internal server error - Please check server logs'],
  [(s) => s === 502 || s === 503 || s === 504, 'ERR_SERVICE_UNAVAILABLE', 'Server unavailable or timeout - Please try again'],
];

export function classifyStatus(status: number): { code: string; message: string } {
  for (const [matches, code, message] of STATUS_ERRORS) {
    if (matches(status)) return { code, message };
  }
  return { code: 'ERR_BAD_REQUEST', message: `Request failed with status code ${status}` };
}

const TRANSPORT_ERRORS: [string[], string, (url: string) => string][] = [
  [['connection refused', 'econnrefused'], 'ERR_CONNECTION_REFUSED',
    (url) => `Unable to connect to server at ${url}. Server may not be running or port is incorrect.`],
  [['timeout', 'timed out'], 'ERR_TIMEOUT',
    (url) => `Connection timed out to ${url}. Server is not responding or is too slow.`],
  [['getaddrinfo', 'dns', 'not found', 'enotfound'], 'ERR_DNS_FAILURE',
    (url) => `Cannot resolve server address: ${url}. Please check the URL is correct.`],
  [['ssl', 'tls', 'certificate', 'cert'], 'ERR_SSL_ERROR',
    (url) => `SSL/TLS certificate error for ${url}. Server may have invalid or self-signed certificate.`],
  [['protocol', 'https', 'http'], 'ERR_PROTOCOL',
    (url) => `Protocol error connecting to ${url}. Try using https:// instead of http:// or vice versa.`],
  [['cors'], 'ERR_CORS',
    (url) => `CORS error connecting to ${url}. Server may not allow requests from this application.`],
];

/**
 * Code and message of a transport failure; `failure` is what the transport
 * threw. The message names the address as a log may show it: the query of a
 * pre-signed address and the values of secret parameters stay out of it.
 */
export function classifyTransport(failure: unknown, url: string): { code: string; message: string } {
  if (!(failure instanceof Error)) return { code: 'ERR_NETWORK', message: 'Network Error' };
  const text = failure.message.toLowerCase();
  for (const [needles, code, message] of TRANSPORT_ERRORS) {
    if (needles.some((needle) => text.includes(needle))) return { code, message: message(maskUrl(url)) };
  }
  return failure.message
    ? { code: 'ERR_NETWORK', message: `Network error: ${maskText(failure.message)}` }
    : { code: 'ERR_NETWORK', message: 'Network Error' };
}

export type RequestHandler = (config: HttpRequestConfig) => HttpRequestConfig | Promise<HttpRequestConfig>;
export type ResponseFulfilled = (response: HttpResponse) => unknown;
export type ResponseRejected = (error: unknown) => unknown;

class InterceptorList<H> {
  readonly handlers: H[] = [];

  protected add(handler: H): number {
    this.handlers.push(handler);
    return this.handlers.length - 1;
  }
}

class RequestInterceptors extends InterceptorList<RequestHandler> {
  use(fulfilled: RequestHandler): number {
    return this.add(fulfilled);
  }
}

interface ResponsePair {
  fulfilled?: ResponseFulfilled;
  rejected?: ResponseRejected;
}

class ResponseInterceptors extends InterceptorList<ResponsePair> {
  use(fulfilled?: ResponseFulfilled | null, rejected?: ResponseRejected | null): number {
    return this.add({ fulfilled: fulfilled ?? undefined, rejected: rejected ?? undefined });
  }
}

function mergeConfig(base: HttpRequestConfig, config: HttpRequestConfig): HttpRequestConfig {
  return { ...base, ...config, headers: { ...base.headers, ...config.headers } };
}

const ABSOLUTE = /^https?:\/\//i;

/** The address with every parameter that is not null or undefined appended to its query. */
export function appendParams(url: string, params: Record<string, unknown> | undefined): string {
  const query = Object.entries(params ?? {})
    .filter(([, value]) => value !== null && value !== undefined)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`)
    .join('&');
  if (!query) return url;
  return url + (url.includes('?') ? '&' : '?') + query;
}

/** An absolute address is sent as it is; a relative one gets the base in front and the parameters. */
function buildUrl(config: HttpRequestConfig): string {
  const url = config.url ?? '';
  if (ABSOLUTE.test(url)) return url;
  return appendParams((config.baseURL ?? '') + url, config.params);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  if (Array.isArray(value)) return true;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

function isBytes(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

function isFormData(value: unknown): value is FormData {
  return Object.prototype.toString.call(value) === '[object FormData]';
}

function isBlob(value: unknown): value is Blob {
  return typeof Blob !== 'undefined' && value instanceof Blob;
}

function findHeader(headers: HttpHeaders, name: string): string | undefined {
  const lower = name.toLowerCase();
  return Object.keys(headers).find((key) => key.toLowerCase() === lower);
}

function setHeader(headers: HttpHeaders, name: string, value: string): void {
  const existing = findHeader(headers, name);
  if (existing !== undefined) delete headers[existing];
  headers[name] = value;
}

interface EncodedBody {
  /** What is sent: bytes, or a Blob that goes unread to the shell. */
  bytes: Uint8Array | Blob | null;
  /** What the traffic log sees. */
  logged: unknown;
}

const encoder = new TextEncoder();

/** Quotes a form field's name or file name the way browsers write them. */
function quoteFormName(name: string): string {
  return name.replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22');
}

/**
 * The multipart form as one Blob made of the form's own values, so that a
 * file in it is sent without being read into the page. (The web view cannot
 * serialise a form that holds blobs through `new Response(form)`.)
 */
export function multipartBody(form: FormData): { body: Blob; type: string } {
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  const boundary = '----QpdfFormBoundary' + Array.from(random, (byte) => byte.toString(16).padStart(2, '0')).join('');
  const parts: BlobPart[] = [];
  for (const [name, value] of form.entries()) {
    const disposition = `--${boundary}\r\nContent-Disposition: form-data; name="${quoteFormName(name)}"`;
    if (typeof value === 'string') {
      parts.push(`${disposition}\r\n\r\n`, value, '\r\n');
    } else {
      const fileName = (value as File).name ?? 'blob';
      const type = value.type || 'application/octet-stream';
      parts.push(`${disposition}; filename="${quoteFormName(fileName)}"\r\nContent-Type: ${type}\r\n\r\n`, value, '\r\n');
    }
  }
  parts.push(`--${boundary}--\r\n`);
  return { body: new Blob(parts), type: `multipart/form-data; boundary=${boundary}` };
}

/** Turns the request's data into the body the facility sends, adjusting the headers. */
function encodeBody(data: unknown, method: string, headers: HttpHeaders): EncodedBody {
  if (data === undefined || data === null) {
    const sendsBody = ['POST', 'PUT', 'PATCH', 'DELETE'].includes(method);
    return { bytes: sendsBody ? new Uint8Array(0) : null, logged: null };
  }
  if (isFormData(data)) {
    const { body, type } = multipartBody(data);
    setHeader(headers, 'Content-Type', type);
    return { bytes: body, logged: data };
  }
  if (isBytes(data)) {
    const bytes = ArrayBuffer.isView(data)
      ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
      : new Uint8Array(data);
    return { bytes, logged: bytes };
  }
  if (isBlob(data)) {
    if (data.type && findHeader(headers, 'Content-Type') === undefined) headers['Content-Type'] = data.type;
    return { bytes: data, logged: data };
  }
  if (isPlainObject(data)) {
    const text = JSON.stringify(data);
    if (findHeader(headers, 'Content-Type') === undefined) headers['Content-Type'] = 'application/json';
    return { bytes: encoder.encode(text), logged: text };
  }
  const text = String(data);
  return { bytes: encoder.encode(text), logged: text };
}

function cleanHeaders(headers: Record<string, unknown> | undefined): HttpHeaders {
  const out: HttpHeaders = {};
  for (const [name, value] of Object.entries(headers ?? {})) {
    if (value !== undefined && value !== null) out[name] = String(value);
  }
  return out;
}

/** A body that is not JSON where JSON was asked for. */
const INVALID_JSON = 'Invalid JSON in response';

function arrayBufferOf(bytes: Uint8Array): ArrayBuffer {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer as ArrayBuffer;
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

/**
 * An answer's body as read: its bytes in parts, or, where a Blob is asked
 * for, Blobs made of the parts while the rest still comes (so that a large
 * answer is not held in the page whole besides its Blob, nor copied in one
 * piece at the end); and its first bytes for the traffic log, which reads no more of a
 * body than its drain limit (and one byte to tell it was cut).
 */
interface AnswerBody {
  bytes: Uint8Array[];
  blobs: Blob[];
  head: Uint8Array;
}

async function readAnswer(answer: ShellHttpResponse, asBlobs: boolean): Promise<AnswerBody> {
  const body: AnswerBody = { bytes: [], blobs: [], head: new Uint8Array(0) };
  const head: Uint8Array[] = [];
  let headLeft = RESPONSE_DRAIN_LIMIT + 1;
  const keepHead = (part: Uint8Array) => {
    if (headLeft <= 0) return;
    head.push(part.slice(0, headLeft));
    headLeft -= head[head.length - 1]!.length;
  };
  if (asBlobs) {
    await answer.readInParts((parts) => {
      parts.forEach(keepHead);
      body.blobs.push(new Blob(parts as BlobPart[]));
    });
  } else {
    await answer.read((part) => {
      keepHead(part);
      body.bytes.push(part);
    });
  }
  body.head = joinParts(head);
  return body;
}

/**
 * The body in the requested form. `strict` (a success) fails on a body that
 * is not JSON; an error answer keeps such a body as text so that its status
 * is still handled.
 */
function readBody(body: AnswerBody, form: ResponseType | undefined, headers: HttpHeaders, strict: boolean): unknown {
  switch (form) {
    case 'text':
      return new TextDecoder().decode(joinParts(body.bytes));
    case 'arraybuffer':
      return arrayBufferOf(joinParts(body.bytes));
    case 'blob':
      return new Blob([...body.blobs, ...(body.bytes as BlobPart[])], { type: headers['content-type'] || 'application/octet-stream' });
    default: {
      const text = new TextDecoder().decode(joinParts(body.bytes));
      if (text.trim() === '') return null;
      try {
        return JSON.parse(text) as unknown;
      } catch {
        if (strict) throw new Error(INVALID_JSON);
        return text;
      }
    }
  }
}

function trafficCopy(response: ShellHttpResponse, head: Uint8Array): Response {
  const body = hasNoBody(response.status) ? null : head;
  return new Response(body as BodyInit | null, { status: response.status, statusText: response.statusText, headers: response.headers });
}

function quietly(log: () => void): void {
  try {
    log();
  } catch (error) {
    console.warn('[ShellHttpClient] Traffic log failed:', safeErrorMessage(error));
  }
}

export class ShellHttpClient {
  readonly defaults: HttpRequestConfig;
  readonly interceptors = { request: new RequestInterceptors(), response: new ResponseInterceptors() };

  constructor(defaults: HttpRequestConfig = {}) {
    this.defaults = mergeConfig(CLIENT_DEFAULTS, defaults);
  }

  create(config: HttpRequestConfig = {}): ShellHttpClient {
    return new ShellHttpClient(mergeConfig(this.defaults, config));
  }

  getUri(config: HttpRequestConfig = {}): string {
    return buildUrl(mergeConfig(this.defaults, config));
  }

  async request<T = unknown>(config: HttpRequestConfig): Promise<HttpResponse<T>> {
    let merged = mergeConfig(this.defaults, config);
    for (const handler of this.interceptors.request.handlers) merged = await handler(merged);
    return (await this.dispatch(merged)) as HttpResponse<T>;
  }

  get<T = unknown>(url: string, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, method: 'GET' });
  }

  delete<T = unknown>(url: string, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, method: 'DELETE' });
  }

  head<T = unknown>(url: string, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, method: 'HEAD' });
  }

  options<T = unknown>(url: string, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, method: 'OPTIONS' });
  }

  post<T = unknown>(url: string, data?: unknown, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, data, method: 'POST' });
  }

  put<T = unknown>(url: string, data?: unknown, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, data, method: 'PUT' });
  }

  patch<T = unknown>(url: string, data?: unknown, config: HttpRequestConfig = {}) {
    return this.request<T>({ ...config, url, data, method: 'PATCH' });
  }

  postForm<T = unknown>(url: string, data?: unknown, config: HttpRequestConfig = {}) {
    return this.post<T>(url, toFormData(data), config);
  }

  putForm<T = unknown>(url: string, data?: unknown, config: HttpRequestConfig = {}) {
    return this.put<T>(url, toFormData(data), config);
  }

  patchForm<T = unknown>(url: string, data?: unknown, config: HttpRequestConfig = {}) {
    return this.patch<T>(url, toFormData(data), config);
  }

  private async dispatch(config: HttpRequestConfig): Promise<unknown> {
    const method = (config.method ?? 'GET').toUpperCase();
    const url = buildUrl(config);
    const headers = cleanHeaders(config.headers);
    const traffic: TrafficRequest = { method, url, headers, body: null };

    // Cancellation: the caller's token or signal, or the time-out.
    const controller = new AbortController();
    let timedOut = false;
    let cancelled = false;
    const cancel = () => {
      cancelled = true;
      controller.abort();
    };
    if (config.cancelToken) {
      if (config.cancelToken.reason !== undefined) cancel();
      else void config.cancelToken.promise.then(cancel);
    }
    if (config.signal) {
      if (config.signal.aborted) cancel();
      else config.signal.addEventListener('abort', cancel, { once: true });
    }
    const timeout = config.timeout ?? DEFAULT_TIMEOUT_MS;
    const timer =
      timeout > 0
        ? setTimeout(() => {
            timedOut = true;
            controller.abort();
          }, timeout)
        : undefined;
    const cancelError = () => new HttpError(cancelMessage(config.cancelToken), ERR_CANCELED, config);

    let outcome: Promise<unknown>;
    const started = Date.now();
    try {
      if (cancelled) throw cancelError();
      let answer: ShellHttpResponse;
      let received: AnswerBody;
      try {
        const body = encodeBody(config.data, method, headers);
        traffic.body = body.logged;
        quietly(() => logTrafficRequest(traffic));
        answer = await shellFetch(url, { method, headers, body: body.bytes, signal: controller.signal });
        received = await readAnswer(answer, config.responseType === 'blob');
      } catch (failure) {
        if (cancelled) throw cancelError();
        quietly(() => logTrafficFailure(traffic, failure, Date.now() - started));
        outcome = this.runResponseChain(this.transportError(failure, timedOut, url, method, config), false);
        return await this.settle(outcome, () => cancelled, cancelError);
      }
      quietly(() => logTrafficResponse(traffic, trafficCopy(answer, received.head), Date.now() - started));

      const responseRecord = (data: unknown): HttpResponse => ({
        data,
        status: answer.status,
        statusText: answer.statusText ?? '',
        headers: answer.headers,
        config,
      });
      if (answer.ok) {
        let data: unknown;
        try {
          data = readBody(received, config.responseType, answer.headers, true);
        } catch (failure) {
          outcome = this.runResponseChain(this.transportError(failure, false, url, method, config), false);
          return await this.settle(outcome, () => cancelled, cancelError);
        }
        outcome = this.runResponseChain(responseRecord(data), true);
      } else {
        const response = responseRecord(readBody(received, config.responseType, answer.headers, false));
        const { code, message } = classifyStatus(answer.status);
        console.error('[ShellHttpClient] Request failed:', answer.status, maskUrl(url), method);
        outcome = this.runResponseChain(new HttpError(message, code, config, response), false);
      }
      return await this.settle(outcome, () => cancelled, cancelError);
    } finally {
      clearTimeout(timer);
      config.signal?.removeEventListener('abort', cancel);
    }
  }

  /** A result that arrives after the caller cancelled is dropped. */
  private async settle(outcome: Promise<unknown>, isCancelled: () => boolean, cancelError: () => HttpError): Promise<unknown> {
    try {
      const result = await outcome;
      if (isCancelled()) throw cancelError();
      return result;
    } catch (error) {
      if (isCancelled() && !isCancel(error)) throw cancelError();
      throw error;
    }
  }

  private transportError(failure: unknown, timedOut: boolean, url: string, method: string, config: HttpRequestConfig): unknown {
    if (isHttpError(failure)) return failure;
    const { code, message } = timedOut
      ? classifyTransport(new Error('timeout'), url)
      : classifyTransport(failure, url);
    console.error('[ShellHttpClient] Transport failure:', maskUrl(url), method, code, message);
    return new HttpError(message, code, config);
  }

  private runResponseChain(start: unknown, ok: boolean): Promise<unknown> {
    let chain: Promise<unknown> = ok ? Promise.resolve(start) : Promise.reject(start);
    for (const { fulfilled, rejected } of this.interceptors.response.handlers) {
      chain = chain.then(fulfilled as ((value: unknown) => unknown) | undefined, rejected);
    }
    return chain;
  }
}

function cancelMessage(token: CancelTokenLike | undefined): string {
  const reason = token?.reason as { message?: unknown } | undefined;
  return typeof reason?.message === 'string' ? reason.message : CANCELLED_MESSAGE;
}

/** Form data as it is; a plain object becomes form data with every member as text. */
export function toFormData(data: unknown): unknown {
  if (!isPlainObject(data) || Array.isArray(data)) return data;
  const form = new FormData();
  for (const [name, value] of Object.entries(data)) {
    if (value === undefined) continue;
    if (isBlob(value)) form.append(name, value);
    else form.append(name, String(value));
  }
  return form;
}
