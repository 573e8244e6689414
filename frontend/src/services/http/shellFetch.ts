// One HTTP request through the shell's HTTP facility: open the request, send
// it, then read the body chunk by chunk. Bodies travel as raw bytes both
// ways, never as JSON lists of numbers.

import { invoke } from '../bridge/bridge.ts';

export interface ShellFetchInit {
  method?: string;
  headers?: Record<string, string>;
  body?: Uint8Array | null;
  connectTimeout?: number;
  maxRedirections?: number;
  signal?: AbortSignal;
}

interface SendAnswer {
  status: number;
  statusText?: string;
  url: string;
  headers: [string, string][] | Record<string, string>;
  rid: number;
}

export const CANCELLED_MESSAGE = 'Request cancelled';

export class RequestCancelledError extends Error {
  constructor() {
    super(CANCELLED_MESSAGE);
    this.name = 'RequestCancelledError';
  }
}

const NO_BODY = new Set([101, 103, 204, 205, 304]);

export class ShellHttpResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  /** Keyed by lower-case header name. */
  readonly headers: Record<string, string>;
  private readonly bodyRid: number;
  private readonly signal: AbortSignal | undefined;
  private consumed = false;

  constructor(answer: SendAnswer, signal: AbortSignal | undefined) {
    this.status = answer.status;
    this.statusText = answer.statusText ?? '';
    this.url = answer.url;
    const pairs = Array.isArray(answer.headers) ? answer.headers : Object.entries(answer.headers ?? {});
    const headers: Record<string, string> = {};
    for (const [name, value] of pairs) {
      const key = name.toLowerCase();
      headers[key] = key in headers ? `${headers[key]}, ${value}` : value;
    }
    this.headers = headers;
    this.bodyRid = answer.rid;
    this.signal = signal;
  }

  get ok(): boolean {
    return this.status >= 200 && this.status < 300;
  }

  /** The whole body; empty for the statuses that carry none. */
  async bytes(): Promise<Uint8Array> {
    if (this.consumed) throw new Error('The response body was already read');
    this.consumed = true;
    if (NO_BODY.has(this.status)) return new Uint8Array(0);
    const chunks: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      if (this.signal?.aborted) {
        await invoke('plugin:http|fetch_cancel_body', { rid: this.bodyRid }).catch(() => null);
        throw new RequestCancelledError();
      }
      const chunk = new Uint8Array(await invoke<ArrayBuffer>('plugin:http|fetch_read_body', { rid: this.bodyRid }));
      if (chunk.length === 0) break;
      const ended = chunk[chunk.length - 1] === 1;
      const data = chunk.subarray(0, chunk.length - 1);
      chunks.push(data);
      total += data.length;
      if (ended) break;
    }
    if (this.signal?.aborted) throw new RequestCancelledError();
    const body = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      body.set(chunk, offset);
      offset += chunk.length;
    }
    return body;
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(await this.bytes());
  }

  async json<T = unknown>(): Promise<T> {
    return JSON.parse(await this.text()) as T;
  }
}

export async function shellFetch(url: string, init: ShellFetchInit = {}): Promise<ShellHttpResponse> {
  const { signal } = init;
  if (signal?.aborted) throw new RequestCancelledError();
  const clientConfig = {
    method: (init.method ?? 'GET').toUpperCase(),
    url,
    headers: Object.entries(init.headers ?? {}),
    data: null,
    maxRedirections: init.maxRedirections ?? null,
    connectTimeout: init.connectTimeout ?? null,
    proxy: null,
  };
  const rid = await invoke<number>(
    'plugin:http|fetch',
    { clientConfig },
    init.body && init.body.length > 0 ? { body: init.body } : {},
  );
  if (signal?.aborted) {
    await invoke('plugin:http|fetch_cancel', { rid }).catch(() => null);
    throw new RequestCancelledError();
  }
  const onAbort = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => null);
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const answer = await invoke<SendAnswer>('plugin:http|fetch_send', { rid });
    if (signal?.aborted) throw new RequestCancelledError();
    return new ShellHttpResponse(answer, signal);
  } catch (error) {
    if (signal?.aborted) throw new RequestCancelledError();
    throw error;
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}
