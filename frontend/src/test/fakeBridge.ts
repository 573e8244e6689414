// The one fake shell for the unit tests: it installs the bridge object the
// shell puts into the page and answers "ipc://" calls from handlers the test
// registers, speaking the same wire format as the shell. Requests to any
// other address go to the page handler (locale files and the like).

import { vi } from 'vitest';
import type { BridgeEvent, BridgeInternals } from '../lib/bridge/bridge.ts';

export type CommandHandler = (args: Record<string, unknown>, call: RecordedCall) => unknown;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  /** The raw body of a bytes call. */
  bytes: Uint8Array | null;
}

/** Thrown by a handler to make the command fail with this message. */
export class CommandFailure extends Error {}

export type PageHandler = (url: string, init: RequestInit | undefined) => Response | Promise<Response>;

export interface FakeHttpRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: Uint8Array;
  connectTimeout: number | null;
}

export interface FakeHttpAnswer {
  status: number;
  statusText?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array | object;
}

/** Answers a request of the HTTP facility; throwing fails the send as a transport failure. */
export type HttpHandler = (request: FakeHttpRequest) => FakeHttpAnswer | Promise<FakeHttpAnswer>;

export interface FakeBridge {
  /** Serves the HTTP facility's commands from the handler. */
  http(handler: HttpHandler, options?: { chunkSize?: number }): FakeHttpRequest[];
  readonly key: string;
  readonly calls: RecordedCall[];
  handle(command: string, handler: CommandHandler): void;
  /** The command answers 403 as a refused one does. */
  refuse(command: string): void;
  callsOf(command: string): RecordedCall[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  onPage(handler: PageHandler): void;
}

// jsdom's Blob has no stream(), which the platform's Response needs to write
// a multipart form holding files (as the HTTP client does); give it one.
if (typeof Blob !== 'undefined' && !('stream' in Blob.prototype)) {
  Object.defineProperty(Blob.prototype, 'stream', {
    configurable: true,
    value(this: Blob) {
      return new ReadableStream<Uint8Array>({
        start: async (controller) => {
          controller.enqueue(new Uint8Array(await this.arrayBuffer()));
          controller.close();
        },
      });
    },
  });
}

let installed: { restore: () => void } | null = null;

export function installFakeBridge(options: { inShell?: boolean } = {}): FakeBridge {
  uninstallFakeBridge();
  const handlers = new Map<string, CommandHandler>();
  const refused = new Set<string>();
  const listeners = new Map<number, { event: string; handler: (event: BridgeEvent) => void }>();
  let nextId = 1;
  let pageHandler: PageHandler = () => new Response('not found', { status: 404 });
  const calls: RecordedCall[] = [];
  const key = 'test-launch-key';

  const internals: BridgeInternals = {
    key,
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
  };

  async function answer(command: string, request: Request): Promise<Response> {
    if (request.headers.get('X-Qpdf-Key') !== key) return new Response('bad key', { status: 403 });
    if (refused.has(command)) return new Response('refused', { status: 403 });
    let args: Record<string, unknown>;
    let bytes: Uint8Array | null = null;
    if (request.headers.get('Content-Type') === 'application/octet-stream') {
      args = JSON.parse(decodeURIComponent(request.headers.get('X-Qpdf-Args') ?? '%7B%7D')) as Record<string, unknown>;
      bytes = new Uint8Array(await request.arrayBuffer());
    } else {
      args = JSON.parse(await request.text()) as Record<string, unknown>;
    }
    const call = { command, args, bytes };
    calls.push(call);
    const handler = handlers.get(command);
    if (!handler) return new Response(`Command ${command} not found`, { status: 400 });
    try {
      const result = await handler(args, call);
      if (ArrayBuffer.isView(result) || Object.prototype.toString.call(result) === '[object ArrayBuffer]') {
        return new Response(result as BodyInit, { status: 200, headers: { 'Content-Type': 'application/octet-stream' } });
      }
      return new Response(JSON.stringify(result ?? null), {
        status: 200,
        headers: { 'Content-Type': 'application/json' },
      });
    } catch (error) {
      return new Response(error instanceof Error ? error.message : String(error), { status: 400 });
    }
  }

  const fakeFetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (url.startsWith('ipc://localhost/')) {
      if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
      const request = new Request('http://ipc.invalid/', {
        method: init?.method ?? 'GET',
        headers: init?.headers ?? {},
        body: init?.body ?? null,
      });
      return answer(decodeURIComponent(url.slice('ipc://localhost/'.length)), request);
    }
    return pageHandler(url, init);
  };

  vi.stubGlobal('fetch', vi.fn(fakeFetch));
  if (options.inShell !== false) {
    Object.defineProperty(window, '__QPDF_INTERNALS__', { value: internals, configurable: true });
  }
  installed = {
    restore: () => {
      vi.unstubAllGlobals();
      delete (window as { __QPDF_INTERNALS__?: BridgeInternals }).__QPDF_INTERNALS__;
    },
  };

  return {
    key,
    calls,
    handle: (command, handler) => void handlers.set(command, handler),
    refuse: (command) => void refused.add(command),
    callsOf: (command) => calls.filter((call) => call.command === command),
    emit(event, payload = null) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event === event) entry.handler({ event, payload });
      }
    },
    listenerCount: (event) => Array.from(listeners.values()).filter((entry) => entry.event === event).length,
    onPage: (handler) => void (pageHandler = handler),
    http(handler, { chunkSize = 1 << 16 } = {}) {
      const requests: FakeHttpRequest[] = [];
      const opened = new Map<number, FakeHttpRequest>();
      const bodies = new Map<number, { data: Uint8Array; offset: number }>();
      let nextRid = 100;
      handlers.set('plugin:http|fetch', (args, call) => {
        const config = args.clientConfig as { method: string; url: string; headers: [string, string][]; connectTimeout: number | null };
        const request = {
          method: config.method,
          url: config.url,
          headers: Object.fromEntries(config.headers),
          body: call.bytes ?? new Uint8Array(0),
          connectTimeout: config.connectTimeout,
        };
        requests.push(request);
        const rid = nextRid++;
        opened.set(rid, request);
        return rid;
      });
      handlers.set('plugin:http|fetch_send', async (args) => {
        const answer = await handler(opened.get(args.rid as number)!);
        const body = answer.body;
        const data =
          body === undefined ? new Uint8Array(0)
          : typeof body === 'string' ? new TextEncoder().encode(body)
          : ArrayBuffer.isView(body) ? (body as Uint8Array)
          : new TextEncoder().encode(JSON.stringify(body));
        const rid = nextRid++;
        bodies.set(rid, { data, offset: 0 });
        return { status: answer.status, statusText: answer.statusText ?? '', url: opened.get(args.rid as number)!.url, headers: Object.entries(answer.headers ?? {}), rid };
      });
      handlers.set('plugin:http|fetch_read_body', (args) => {
        const body = bodies.get(args.rid as number)!;
        const chunk = body.data.subarray(body.offset, body.offset + chunkSize);
        body.offset += chunk.length;
        const out = new Uint8Array(chunk.length + 1);
        out.set(chunk);
        out[chunk.length] = body.offset >= body.data.length ? 1 : 0;
        return out;
      });
      handlers.set('plugin:http|fetch_cancel', () => null);
      handlers.set('plugin:http|fetch_cancel_body', () => null);
      return requests;
    },
  };
}

export function uninstallFakeBridge(): void {
  installed?.restore();
  installed = null;
}
