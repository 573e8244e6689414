// The unit tests' shell: it installs the bridge object the shell puts into
// the page and carries "ipc://" calls to the shared fake of the shell's side
// (tests/shell/fakeShell.mjs, which the browser tests use too), where
// handlers the test registers answer them in the shell's wire format.
// Requests to any other address go to the page handler (locale files and the
// like).

import { vi } from 'vitest';
import type { BridgeEvent, BridgeInternals } from '../lib/bridge/bridge.ts';
import {
  CommandFailure,
  FakeShell,
  type CommandHandler,
  type HttpExchange,
  type RecordedCall,
} from '../../tests/shell/fakeShell.mjs';

export { CommandFailure, type CommandHandler, type RecordedCall };

export type PageHandler = (url: string, init: RequestInit | undefined) => Response | Promise<Response>;

/** A request of the HTTP facility as the shell received it. */
export type FakeHttpRequest = HttpExchange;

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
  /** The command answers 403 as a call from outside the program's pages does. */
  refuse(command: string): void;
  callsOf(command: string): RecordedCall[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  onPage(handler: PageHandler): void;
  /** The calls that came over the bulk endpoint (with `bulk: true`), by command. */
  readonly bulkCalls: string[];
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

const COMMAND_BASE = 'ipc://localhost/';
const BULK_BASE = 'http://127.0.0.1:9/';
const BULK_KEY = 'test-window-bulk-key';

function answerBytes(body: FakeHttpAnswer['body']): Uint8Array {
  if (body === undefined) return new Uint8Array(0);
  if (typeof body === 'string') return new TextEncoder().encode(body);
  if (ArrayBuffer.isView(body)) return body as Uint8Array;
  return new TextEncoder().encode(JSON.stringify(body));
}

/** `bulk`: the shell runs its bulk endpoint, which takes the same calls with the window's key. */
export function installFakeBridge(options: { inShell?: boolean; bulk?: boolean } = {}): FakeBridge {
  uninstallFakeBridge();
  const shell = new FakeShell({ key: 'test-launch-key' });
  const listeners = new Map<number, { event: string; handler: (event: BridgeEvent) => void }>();
  let nextId = 1;
  let pageHandler: PageHandler = () => new Response('not found', { status: 404 });

  const bulkCalls: string[] = [];
  const internals: BridgeInternals = {
    key: shell.key,
    bulk: options.bulk ? { url: BULK_BASE, key: BULK_KEY } : null,
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
  };

  const fakeFetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const bulk = options.bulk === true && url.startsWith(BULK_BASE);
    if (!url.startsWith(COMMAND_BASE) && !bulk) return pageHandler(url, init);
    if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
    // A Blob body is read here, on the shell's side (the platform's Request
    // does not take the test environment's Blob).
    const body = typeof Blob !== 'undefined' && init?.body instanceof Blob ? await init.body.arrayBuffer() : init?.body;
    const request = new Request('http://ipc.invalid/', {
      method: init?.method ?? 'GET',
      headers: init?.headers ?? {},
      body: body ?? null,
    });
    const command = decodeURIComponent(url.slice((bulk ? BULK_BASE : COMMAND_BASE).length));
    const headers = Object.fromEntries(request.headers);
    // The endpoint takes the window's key where the scheme takes the launch's.
    if (bulk) {
      bulkCalls.push(command);
      headers['x-qpdf-key'] = headers['x-qpdf-key'] === BULK_KEY ? shell.key : '';
    }
    const answer = await shell.answer({ command, headers, body: new Uint8Array(await request.arrayBuffer()) });
    // With its length announced, as the shell's endpoint and scheme answer.
    const answerHeaders = { 'Content-Type': answer.contentType, 'Content-Length': String(answer.body.byteLength) };
    return new Response(answer.body as BodyInit, { status: answer.status, headers: answerHeaders });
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
    key: shell.key,
    calls: shell.calls,
    bulkCalls,
    handle: (command, handler) => shell.handle(command, handler),
    refuse: (command) => shell.refuse(command),
    callsOf: (command) => shell.callsOf(command),
    emit(event, payload = null) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event === event) entry.handler({ event, payload });
      }
    },
    listenerCount: (event) => Array.from(listeners.values()).filter((entry) => entry.event === event).length,
    onPage: (handler) => void (pageHandler = handler),
    http: (handler, httpOptions) =>
      shell.http(async (exchange) => {
        const answer = await handler(exchange);
        return {
          status: answer.status,
          statusText: answer.statusText ?? '',
          headers: Object.entries(answer.headers ?? {}),
          body: answerBytes(answer.body),
        };
      }, httpOptions),
  };
}

export function uninstallFakeBridge(): void {
  installed?.restore();
  installed = null;
}
