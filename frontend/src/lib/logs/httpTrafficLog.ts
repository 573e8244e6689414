// HTTP traffic log of hosted-service requests, written into the daily log.
// Only the hosted service's hosts are logged; credentials are masked; response
// bodies are read from a copy, capped, and never delay the caller.

import { dailyLog } from './dailyLog.ts';
import { maskHeaderValue, maskJsonValue, maskParamValue, maskText, maskUrl, safeErrorMessage } from './masking.ts';

/** What a request looked like when it was sent. */
export interface TrafficRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  /** The body as it was handed to the transport (text, bytes, form data, …) or null. */
  body: unknown;
}

/** Stands for the body of a Request object, which the log does not read. */
export const REQUEST_OBJECT_BODY: unique symbol = Symbol('request object body');

export const BODY_TEXT_LIMIT = 16384;
export const RESPONSE_DRAIN_LIMIT = 32768;
export const RESPONSE_SIZE_LIMIT = 262144;

const REQUEST_RULE = '────────── HTTP REQUEST ──────────';
const RESPONSE_RULE = '────────── HTTP RESPONSE ──────────';
const FAILURE_RULE = '────────── HTTP NETWORK FAILURE ──────────';
const TASK_REQUEST_RULE = '────────── REQUEST ──────────';
const TASK_RESPONSE_RULE = '────────── RESPONSE ──────────';
const TASK_CLOSING_RULE = '─'.repeat(31);

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '::1', '[::1]']);

/** Where the hosted service lives: its host and the domain whose hosts count as its own. */
export interface HostedServiceScope {
  host(): string;
  domain(): string;
}

// Nothing is logged until the page tells the log where the hosted service is.
let scope: HostedServiceScope = { host: () => '', domain: () => '' };

export function setHostedServiceScope(next: HostedServiceScope): void {
  scope = next;
}

/** True when the URL is one of the hosted service's (and so is logged). */
export function isLoggedUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return false;
  const host = parsed.hostname.toLowerCase();
  if (LOOPBACK_HOSTS.has(host) || host.endsWith('.localhost')) return false;
  const serviceHost = scope.host();
  const domain = scope.domain();
  if (serviceHost !== '' && host === serviceHost) return true;
  return domain !== '' && (host === domain || host.endsWith('.' + domain));
}

// ---- formatting -----------------------------------------------------------

function indent(text: string, prefix = '    '): string {
  return text
    .split('\n')
    .map((line) => prefix + line)
    .join('\n');
}

function typeOrDefault(type: string): string {
  return type === '' ? 'application/octet-stream' : type;
}

function methodLine(method: string, url: string): string {
  return `  ${(method || 'GET').toUpperCase()} ${maskUrl(url)}`;
}

/** Header lines with secrets masked; `title` is "Headers" or "Response headers". */
export function formatHeaderLines(title: string, headers: Iterable<[string, string]>): string[] {
  const entries = Array.from(headers);
  if (entries.length === 0) return [`  ${title}: <none>`];
  return [`  ${title}:`, ...entries.map(([name, value]) => `    ${name}: ${maskHeaderValue(name, value)}`)];
}

function maskTextBody(text: string): string {
  const trimmed = text.trimStart();
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return maskText(text);
  try {
    return JSON.stringify(maskJsonValue(JSON.parse(text)));
  } catch {
    return maskText(text);
  }
}

function formEntryValue(key: string, value: unknown): string {
  if (typeof value === 'string') return JSON.stringify(maskParamValue(key, value));
  if (typeof File !== 'undefined' && value instanceof File) {
    return `<File name=${JSON.stringify(value.name)} size=${value.size}B type=${JSON.stringify(typeOrDefault(value.type))} lastModified=${value.lastModified}>`;
  }
  if (typeof Blob !== 'undefined' && value instanceof Blob) {
    return `<Blob size=${value.size}B type=${JSON.stringify(typeOrDefault(value.type))}>`;
  }
  return JSON.stringify(value) ?? String(value);
}

function typeTag(value: unknown): string {
  return Object.prototype.toString.call(value).slice(8, -1);
}

/** The body lines of a request entry. */
export function formatRequestBody(body: unknown): string[] {
  if (body === REQUEST_OBJECT_BODY) return ['  Body: <Request object body — not captured>'];
  if (body === null || body === undefined) return ['  Body: <none>'];
  if (typeof FormData !== 'undefined' && body instanceof FormData) {
    const lines = ['  Body (multipart/form-data):'];
    for (const [key, value] of body.entries()) lines.push(`    ${key} = ${formEntryValue(key, value)}`);
    if (lines.length === 1) lines.push('    <empty>');
    return lines;
  }
  if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams) {
    const lines = ['  Body (application/x-www-form-urlencoded):'];
    for (const [key, value] of body.entries()) {
      lines.push(`    ${key} = ${JSON.stringify(maskParamValue(key, value))}`);
    }
    if (lines.length === 1) lines.push('    <empty>');
    return lines;
  }
  if (typeof Blob !== 'undefined' && body instanceof Blob) {
    return [`  Body: <Blob size=${body.size}B type=${JSON.stringify(typeOrDefault(body.type))}>`];
  }
  if (body instanceof ArrayBuffer || typeTag(body) === 'ArrayBuffer') {
    return [`  Body: <ArrayBuffer size=${(body as ArrayBuffer).byteLength}B>`];
  }
  if (ArrayBuffer.isView(body)) {
    return [`  Body: <${body.constructor?.name ?? typeTag(body)} size=${body.byteLength}B>`];
  }
  if (typeof body === 'string') {
    const text = maskTextBody(body);
    const truncated = text.length > BODY_TEXT_LIMIT;
    return [
      `  Body (string, ${text.length}B${truncated ? ', TRUNCATED' : ''}):`,
      indent(text.slice(0, BODY_TEXT_LIMIT)),
    ];
  }
  return [`  Body: <unknown type ${typeTag(body)}>`];
}

/**
 * The body lines of a response from its decoded text: JSON is masked and
 * pretty-printed, anything else written as it is; both cut at 16384 characters.
 */
export function formatResponseBodyText(text: string, contentType: string): string[] {
  if (text === '') return ['  Response body: <empty>'];
  const start = text.trimStart();
  if (contentType.toLowerCase().includes('application/json') || start.startsWith('{') || start.startsWith('[')) {
    try {
      const pretty = JSON.stringify(maskJsonValue(JSON.parse(text)), null, 2);
      const truncated = pretty.length > BODY_TEXT_LIMIT;
      return [
        `  Response body (json, ${text.length}B${truncated ? ', TRUNCATED' : ''}):`,
        indent(pretty.slice(0, BODY_TEXT_LIMIT)),
      ];
    } catch {
      // Not JSON after all (cut short, perhaps): masked as text below.
    }
  }
  const truncated = text.length > BODY_TEXT_LIMIT;
  return [
    `  Response body (${text.length}B${truncated ? ', TRUNCATED' : ''}):`,
    indent(maskText(text).slice(0, BODY_TEXT_LIMIT)),
  ];
}

export function formatRequestEntry(request: TrafficRequest): string {
  return [
    REQUEST_RULE,
    methodLine(request.method, request.url),
    ...formatHeaderLines('Headers', Object.entries(request.headers)),
    ...formatRequestBody(request.body),
  ].join('\n');
}

export function formatFailureEntry(request: TrafficRequest, error: unknown, durationMs: number): string {
  const name = error instanceof Error ? error.name : 'Error';
  const message = error instanceof Error ? error.message : String(error);
  return [
    FAILURE_RULE,
    methodLine(request.method, request.url),
    `  Duration: ${Math.round(durationMs)}ms`,
    `  Error: ${name}: ${maskText(message)}`,
  ].join('\n');
}

// ---- response bodies ------------------------------------------------------

const TEXT_TYPE_MARKERS = ['json', 'xml', 'javascript', 'x-www-form-urlencoded', 'graphql'];

/** Why a response body is not read, or null when it is read. */
export function responseBodySkipReason(status: number, headers: Headers): string | null {
  if (status === 204 || status === 205 || status === 304) return 'no-content status';
  const length = headers.get('Content-Length');
  if (length !== null && length.trim() !== '' && Number(length) > RESPONSE_SIZE_LIMIT) {
    return `body skipped — Content-Length=${Number(length)}B exceeds log limit`;
  }
  const type = headers.get('Content-Type');
  if (type !== null && type !== '') {
    const lower = type.toLowerCase();
    if (!lower.startsWith('text/') && !TEXT_TYPE_MARKERS.some((marker) => lower.includes(marker))) {
      return `body skipped — non-text content-type ${JSON.stringify(type)}`;
    }
  }
  return null;
}

/** Reads at most `limit` bytes of a body; `capped` tells whether more was left and cancelled. */
export async function drainCapped(
  body: ReadableStream<Uint8Array> | null,
  limit = RESPONSE_DRAIN_LIMIT,
): Promise<{ bytes: Uint8Array; capped: boolean }> {
  if (!body) return { bytes: new Uint8Array(0), capped: false };
  const reader = body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  let capped = false;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    total += value.byteLength;
    if (total > limit) {
      capped = true;
      await reader.cancel().catch(() => {});
      break;
    }
  }
  const bytes = new Uint8Array(Math.min(total, limit));
  let offset = 0;
  for (const chunk of chunks) {
    if (offset >= bytes.length) break;
    const part = chunk.subarray(0, bytes.length - offset);
    bytes.set(part, offset);
    offset += part.length;
  }
  return { bytes, capped };
}

/** The full response entry, reading (part of) the copy's body. */
export async function formatResponseEntry(
  request: TrafficRequest,
  response: Response,
  durationMs: number,
): Promise<string> {
  const lines = [
    RESPONSE_RULE,
    methodLine(request.method, request.url),
    `  Status: ${response.status} ${response.statusText}`,
    `  Duration: ${Math.round(durationMs)}ms`,
    ...formatHeaderLines('Response headers', response.headers.entries()),
  ];
  const skip = responseBodySkipReason(response.status, response.headers);
  if (skip !== null) {
    lines.push(`  Response body: <${skip}>`);
    await response.body?.cancel().catch(() => {});
    return lines.join('\n');
  }
  const { bytes, capped } = await drainCapped(response.body);
  const text = new TextDecoder('utf-8').decode(bytes);
  lines.push(...formatResponseBodyText(text, response.headers.get('Content-Type') ?? ''));
  if (capped) lines.push(`  Note: response body drained capped at ${RESPONSE_DRAIN_LIMIT}B`);
  return lines.join('\n');
}

// ---- task-log blocks ------------------------------------------------------

/** The request block a conversion task writes into its own task log. */
export function formatTaskRequestBlock(request: TrafficRequest, label?: string): string {
  return [
    TASK_REQUEST_RULE,
    ...(label ? [`  Label: ${label}`] : []),
    methodLine(request.method, request.url),
    ...formatHeaderLines('Headers', Object.entries(request.headers)),
    ...formatRequestBody(request.body),
  ].join('\n');
}

/** The response block a conversion task writes from the whole body text it read. */
export function formatTaskResponseBlock(
  response: { status: number; statusText: string; headers: Headers | Iterable<[string, string]> },
  bodyText: string,
  durationMs: number,
): string {
  const headers = response.headers instanceof Headers ? response.headers : new Headers(Array.from(response.headers));
  let text = bodyText;
  let capped = false;
  if (new TextEncoder().encode(text).byteLength > RESPONSE_DRAIN_LIMIT) {
    text = new TextDecoder('utf-8').decode(new TextEncoder().encode(text).subarray(0, RESPONSE_DRAIN_LIMIT));
    capped = true;
  }
  return [
    TASK_RESPONSE_RULE,
    `  HTTP ${response.status} ${response.statusText} (${Math.round(durationMs)}ms)`,
    ...formatHeaderLines('Response headers', headers.entries()),
    ...formatResponseBodyText(text, headers.get('Content-Type') ?? ''),
    ...(capped ? [`  Note: response body drained capped at ${RESPONSE_DRAIN_LIMIT}B`] : []),
    TASK_CLOSING_RULE,
  ].join('\n');
}

// ---- writing --------------------------------------------------------------

function warn(context: string, error: unknown): void {
  try {
    console.warn(`[fetchLogger] ${context}`, safeErrorMessage(error));
  } catch {
    // Nothing more to do.
  }
}

export function logTrafficRequest(request: TrafficRequest): void {
  try {
    if (!isLoggedUrl(request.url)) return;
    dailyLog.info(formatRequestEntry(request));
  } catch (error) {
    warn('Failed to log request:', error);
  }
}

/** `response` is a copy the log may read; the caller's own answer is not touched. */
export function logTrafficResponse(request: TrafficRequest, response: Response, durationMs: number): void {
  try {
    if (!isLoggedUrl(request.url)) {
      void response.body?.cancel().catch(() => {});
      return;
    }
    const ok = response.status >= 200 && response.status < 300;
    formatResponseEntry(request, response, durationMs)
      .then((entry) => (ok ? dailyLog.info(entry) : dailyLog.error(entry)))
      .catch((error: unknown) => warn('Failed to log response:', error));
  } catch (error) {
    warn('Failed to log response:', error);
  }
}

export function logTrafficFailure(request: TrafficRequest, error: unknown, durationMs: number): void {
  try {
    if (!isLoggedUrl(request.url)) return;
    dailyLog.error(formatFailureEntry(request, error, durationMs));
  } catch (failure) {
    warn('Failed to log failure:', failure);
  }
}
