// One HTTP request through the shell's HTTP facility: open the request, send
// it, then read the body chunk by chunk. Bodies travel as raw bytes both
// ways, never as JSON lists of numbers; large ones (and every Blob, unread)
// over the bridge's bulk endpoint.

import { STREAMED_ANSWER_BYTES, invoke } from '../bridge/bridge.ts';

export interface ShellFetchInit {
  method?: string;
  headers?: Record<string, string>;
  body?: Uint8Array | Blob | null;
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

/** The statuses whose answers carry no body. */
export function hasNoBody(status: number): boolean {
  return NO_BODY.has(status);
}

/**
 * Waits for a bridge call, but gives up at once when the signal fires: the
 * shell is told to drop the request through `cancel`, and the late answer of
 * the call is ignored.
 */
function untilAborted<T>(call: Promise<T>, signal: AbortSignal | undefined, cancel: () => void): Promise<T> {
  if (!signal) return call;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => {
      cancel();
      reject(new RequestCancelledError());
    };
    if (signal.aborted) {
      call.catch(() => null);
      onAbort();
      return;
    }
    signal.addEventListener('abort', onAbort, { once: true });
    call.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        if (signal.aborted) reject(new RequestCancelledError());
        else resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(signal.aborted ? new RequestCancelledError() : error);
      },
    );
  });
}

/** The parts as one array (the part itself when there is only one). */
export function joinParts(parts: Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0]!;
  const whole = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    whole.set(part, offset);
    offset += part.length;
  }
  return whole;
}

export class ShellHttpResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  /** Keyed by lower-case header name. */
  readonly headers: Record<string, string>;
  private readonly bodyRid: number;
  private readonly signal: AbortSignal | undefined;
  /** Reads come over the bulk endpoint unless the body is known to be small (the scheme costs less for those). */
  private readonly largeBody: boolean;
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
    const length = /^\d+$/.test(headers['content-length'] ?? '') ? Number(headers['content-length']) : Number.NaN;
    this.largeBody = !(length < STREAMED_ANSWER_BYTES);
  }

  get ok(): boolean {
    return this.status >= 200 && this.status < 300;
  }

  /**
   * Reads the body to its end flag; `readOnce` makes one read of it, hands
   * its bytes on and answers whether the body ended with it.
   */
  private async readAll(readOnce: (rid: number) => Promise<boolean>): Promise<void> {
    if (this.consumed) throw new Error('The response body was already read');
    this.consumed = true;
    if (NO_BODY.has(this.status)) return;
    const cancelBody = () => void invoke('plugin:http|fetch_cancel_body', { rid: this.bodyRid }).catch(() => null);
    while (!(await untilAborted(readOnce(this.bodyRid), this.signal, cancelBody))) {
      // the next read
    }
    if (this.signal?.aborted) throw new RequestCancelledError();
  }

  /**
   * Reads the body, handing `take` each part as it comes (a view of the read;
   * none for the statuses that carry no body).
   */
  async read(take: (part: Uint8Array) => void): Promise<void> {
    await this.readAll(async (rid) => {
      const chunk = new Uint8Array(await invoke<ArrayBuffer>('plugin:http|fetch_read_body', { rid }, { largeAnswer: this.largeBody }));
      if (chunk.length === 0) return true;
      if (chunk.length > 1) take(chunk.subarray(0, chunk.length - 1));
      return chunk[chunk.length - 1] === 1;
    });
  }

  /**
   * Reads the body, handing `take` its bytes in groups of the stream's chunks
   * while each read still arrives. The chunks are freed once `take` returns:
   * it copies what it keeps (a Blob of them, say).
   */
  async readInParts(take: (parts: Uint8Array[]) => void): Promise<void> {
    await this.readAll(async (rid) => {
      let ended = true;
      const answerParts = (chunks: Uint8Array[], last: boolean) => {
        if (!last) {
          take(chunks);
          return;
        }
        // The read's last byte is its end flag.
        const tail = chunks[chunks.length - 1];
        ended = !tail || tail.length === 0 || tail[tail.length - 1] === 1;
        const body = tail ? [...chunks.slice(0, -1), tail.subarray(0, Math.max(0, tail.length - 1))] : [];
        const nonEmpty = body.filter((chunk) => chunk.length > 0);
        if (nonEmpty.length > 0) take(nonEmpty);
      };
      await invoke('plugin:http|fetch_read_body', { rid }, { largeAnswer: this.largeBody, answerParts });
      return ended;
    });
  }

  /** The body as it came, one part per read, unjoined. */
  async parts(): Promise<Uint8Array[]> {
    const parts: Uint8Array[] = [];
    await this.read((part) => parts.push(part));
    return parts;
  }

  /** The whole body; empty for the statuses that carry none. */
  async bytes(): Promise<Uint8Array> {
    return joinParts(await this.parts());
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
    init.body && (ArrayBuffer.isView(init.body) ? init.body.byteLength : init.body.size) > 0 ? { body: init.body } : {},
  );
  if (signal?.aborted) {
    await invoke('plugin:http|fetch_cancel', { rid }).catch(() => null);
    throw new RequestCancelledError();
  }
  const send = invoke<SendAnswer>('plugin:http|fetch_send', { rid });
  const cancelRequest = () => {
    void invoke('plugin:http|fetch_cancel', { rid }).catch(() => null);
    // An answer that still comes in has a body nobody reads: drop it too.
    send.then((late) => invoke('plugin:http|fetch_cancel_body', { rid: late.rid })).catch(() => null);
  };
  const answer = await untilAborted(send, signal, cancelRequest);
  return new ShellHttpResponse(answer, signal);
}
