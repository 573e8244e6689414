import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { Task } from '@embedpdf/models';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  EARLY_REQUESTS_PRELUDE,
  OPENED_BYTES_FREED_PRELUDE,
  ENGINE_FILE_MESSAGE,
  PIXELS_MOVED_PRELUDE,
  WARM_UP_ID,
  WARM_UP_MESSAGE,
  WARM_UP_PRELUDE,
  WARM_UP_ROUNDS,
  dropOpenedAhead,
  engineFilePrelude,
  sendAtOnce,
  withoutPageList,
  capBatches,
  ENGINE_BATCH_PAGES,
  keepDocumentBytes,
  openDocumentAhead,
  openedBytes,
  readDocumentBytes,
  type PdfiumEngine,
} from './pdfiumEngine.ts';

const MiB = 1024 * 1024;

describe('readDocumentBytes', () => {
  it.each([
    ['empty', 0],
    ['one slice', 3],
    ['exactly one slice', 4 * MiB],
    ['one byte past a slice', 4 * MiB + 1],
    ['several slices and a short last one', 9 * MiB + 3],
  ])('gives back every byte in place: %s', async (_name, size) => {
    const source = new Uint8Array(size);
    for (let i = 0; i < size; i += 1) source[i] = (i * 31 + (i >> 20)) & 255;
    const read = new Uint8Array(await readDocumentBytes(new Blob([source])));
    expect(read.length).toBe(size);
    expect(read.every((byte, i) => byte === source[i])).toBe(true);
  });
});

describe('keepDocumentBytes', () => {
  it('hands the kept bytes to the first read of their Blob only; other Blobs are read', async () => {
    const bytes = new Uint8Array([37, 80, 68, 70]).buffer;
    const blob = new Blob([bytes]);
    const other = new Blob([new Uint8Array([1, 2, 3, 4])]);
    keepDocumentBytes(blob, bytes);
    expect(new Uint8Array(await readDocumentBytes(other))).toEqual(new Uint8Array([1, 2, 3, 4]));
    expect(await readDocumentBytes(blob)).toBe(bytes);
    const again = await readDocumentBytes(blob);
    expect(again).not.toBe(bytes);
    expect(new Uint8Array(again)).toEqual(new Uint8Array(bytes));
  });

  it('keeps one document at most, and no bytes that do not match the Blob', async () => {
    const first = new Uint8Array([1]).buffer;
    const firstBlob = new Blob([first]);
    keepDocumentBytes(firstBlob, first);
    const second = new Uint8Array([2]).buffer;
    keepDocumentBytes(new Blob([second]), second);
    expect(await readDocumentBytes(firstBlob)).not.toBe(first);
    const wrong = new ArrayBuffer(2);
    const blob = new Blob([new Uint8Array([3])]);
    keepDocumentBytes(blob, wrong);
    expect(new Uint8Array(await readDocumentBytes(blob))).toEqual(new Uint8Array([3]));
  });
});

describe('openedBytes', () => {
  const buffer = new ArrayBuffer(8);
  it.each<[string, unknown, ArrayBuffer | null]>([
    ['a request opening a document', { id: 'r', type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'd', content: buffer }, {}] }, buffer],
    ['another method', { id: 'r', type: 'execute', method: 'getMetadata', args: [{ id: 'd', content: buffer }] }, null],
    ['the engine file start', { id: '0', type: 'wasmInit', wasmUrl: 'app://localhost/pdfium/pdfium.wasm' }, null],
    ['bytes already moved (empty)', { type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'd', content: new ArrayBuffer(0) }] }, null],
    ['a view rather than a buffer', { type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'd', content: new Uint8Array(buffer) }] }, null],
    ['no arguments', { type: 'execute', method: 'openDocumentBuffer' }, null],
    ['not an object', 'openDocumentBuffer', null],
  ])('%s', (_name, message, expected) => {
    expect(openedBytes(message)).toBe(expected);
  });
});

describe('openDocumentAhead', () => {
  /** An engine whose openings are recorded; each answers a task of its own. */
  function recordingEngine() {
    const opened: Array<{ id: string; options: unknown }> = [];
    const engine = {
      openDocumentBuffer: (file: { id: string }, options: unknown) => {
        opened.push({ id: file.id, options });
        return { opening: opened.length };
      },
    } as unknown as PdfiumEngine;
    return { engine, opened };
  }

  it('hands its opening to the later request for the same document, once; other requests open as before', () => {
    const { engine, opened } = recordingEngine();
    const content = new ArrayBuffer(4);
    openDocumentAhead(engine, { id: 'doc-1', content }, { normalizeRotation: true });
    openDocumentAhead(engine, { id: 'doc-1', content }, { normalizeRotation: true });
    expect(opened).toEqual([{ id: 'doc-1', options: { normalizeRotation: true } }]);

    const taken = engine.openDocumentBuffer({ id: 'doc-1', content }, { normalizeRotation: true });
    expect(taken).toEqual({ opening: 1 });
    expect(opened).toHaveLength(1);
    // Asked again (or with other bytes under the same id, or another id): a new opening.
    expect(engine.openDocumentBuffer({ id: 'doc-1', content }, {})).toEqual({ opening: 2 });
    openDocumentAhead(engine, { id: 'doc-2', content }, {});
    expect(engine.openDocumentBuffer({ id: 'doc-2', content: new ArrayBuffer(4) }, {})).toEqual({ opening: 4 });
    expect(engine.openDocumentBuffer({ id: 'doc-3', content }, {})).toEqual({ opening: 5 });
  });
});

describe('dropOpenedAhead', () => {
  it('closes an opening nobody took once it is open, and leaves the id to later requests', () => {
    const closed: unknown[] = [];
    let opening = 0;
    const task = new Task<{ id: string }, unknown>();
    const engine = {
      openDocumentBuffer: () => {
        opening += 1;
        return opening === 1 ? task : { opening };
      },
      closeDocument: (document: unknown) => closed.push(document),
    } as unknown as PdfiumEngine;
    const content = new ArrayBuffer(4);
    openDocumentAhead(engine, { id: 'early', content }, {});
    dropOpenedAhead(engine, 'early');
    dropOpenedAhead(engine, 'never-opened');
    expect(closed).toEqual([]);
    task.resolve({ id: 'early' });
    expect(closed).toEqual([{ id: 'early' }]);
    expect(engine.openDocumentBuffer({ id: 'early', content }, {})).toEqual({ opening: 2 });
  });
});

describe('sendAtOnce', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('posts every request to the worker before it is ready; a worker that fails to start fails them', () => {
    class StubWorker {
      posted: unknown[] = [];
      postMessage(message: unknown) {
        this.posted.push(message);
      }
    }
    vi.stubGlobal('Worker', StubWorker);
    const worker = new StubWorker();
    const readyTask = new Task<boolean, unknown>();
    let count = 0;
    const executor = {
      worker,
      readyTask,
      pendingRequests: new Map<string, Task<unknown, unknown>>(),
      generateId: () => `req-${++count}`,
      send: () => {
        throw new Error('the layer’s own send waits for the worker');
      },
    };
    sendAtOnce({ executor } as unknown as PdfiumEngine);
    const send = executor.send as unknown as (method: string, args: unknown[]) => Task<unknown, unknown>;
    const opening = send('openDocumentBuffer', [{ id: 'd' }]);
    const metadata = send('getMetadata', [{ id: 'd' }]);
    expect(worker.posted).toEqual([
      { id: 'req-1', type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'd' }] },
      { id: 'req-2', type: 'execute', method: 'getMetadata', args: [{ id: 'd' }] },
    ]);
    expect([...executor.pendingRequests.keys()]).toEqual(['req-1', 'req-2']);
    // The worker answers the first; then its start is reported failed.
    executor.pendingRequests.get('req-1')?.resolve({ id: 'd' });
    executor.pendingRequests.delete('req-1');
    readyTask.reject('no engine file');
    const failures: unknown[] = [];
    opening.wait(() => failures.push('opened'), (error) => failures.push(error.type));
    metadata.wait(() => failures.push('metadata'), (error) => failures.push(error.type));
    expect(failures).toEqual(['opened', 'reject']);
    expect(executor.pendingRequests.size).toBe(0);
  });
});

describe('capBatches', () => {
  it('caps the pages of one all-pages request, keeping every page in order; smaller requests stay', () => {
    const chunkArray = <T,>(items: T[], size: number): T[][] =>
      Array.from({ length: Math.ceil(items.length / size) }, (_, i) => items.slice(i * size, (i + 1) * size));
    const engine = { chunkArray } as unknown as PdfiumEngine;
    capBatches(engine);
    const pages = Array.from({ length: 1000 }, (_, i) => i);
    const batching = engine as unknown as { chunkArray: (items: number[], size: number) => number[][] };
    const annotations = batching.chunkArray(pages, 500);
    expect(annotations).toHaveLength(1000 / ENGINE_BATCH_PAGES);
    expect(annotations.flat()).toEqual(pages);
    expect(batching.chunkArray(pages, 25)).toHaveLength(40);
  });
});

describe("the engine worker's prelude", () => {
  it("moves a drawn picture's pixels with its answer and leaves every other message as it was", () => {
    const posted: { message: unknown; transfer: unknown }[] = [];
    const self = { postMessage: (message: unknown, transfer?: unknown) => posted.push({ message, transfer }) };
    new Function('self', PIXELS_MOVED_PRELUDE)(self);
    const pixels = new Uint8ClampedArray(16);
    const shared = new Uint8ClampedArray(new ArrayBuffer(32), 8, 16);
    self.postMessage({ id: '1', type: 'result', data: { data: pixels, width: 2, height: 2 } });
    self.postMessage({ id: '2', type: 'result', data: { data: shared, width: 2, height: 2 } });
    self.postMessage({ id: '3', type: 'result', data: [1, 2] });
    self.postMessage({ id: '4', type: 'error', error: { data: pixels } });
    self.postMessage({ type: 'ready' }, []);
    expect(posted.map((p) => p.transfer)).toEqual([[pixels.buffer], undefined, undefined, undefined, []]);
  });
});

/** A worker's global scope enough for the preludes: listeners, onmessage, posts. */
function workerScope() {
  const listeners: Array<(event: { data: unknown }) => void> = [];
  const scope = {
    posted: [] as unknown[],
    handled: [] as unknown[],
    onmessage: null as ((event: { data: unknown }) => void) | null,
    addEventListener: (_type: string, listener: (event: { data: unknown }) => void) => listeners.push(listener),
    postMessage: (message: unknown) => scope.posted.push(message),
    fetch: async (input: unknown) => new Response(`fetched ${String(input)}`),
    /** A message arriving: the onmessage handler first (it was set before the preludes ran), then the listeners. */
    receive(data: unknown) {
      scope.onmessage?.({ data });
      for (const listener of listeners) listener({ data });
    },
  };
  return scope;
}

describe("the engine worker's opened bytes", () => {
  /** A buffer whose freeing (a transfer to nothing) is seen. */
  function bytes() {
    const content = new ArrayBuffer(8) as ArrayBuffer & { freed: boolean; transfer: (length: number) => ArrayBuffer };
    content.freed = false;
    content.transfer = () => {
      content.freed = true;
      return new ArrayBuffer(0);
    };
    return content;
  }
  const opening = (id: string, content: ArrayBuffer) => ({ id, type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'doc', content }, {}] });

  it("frees a document's bytes once its opening is answered, whether the engine answers at once or later, and nothing else", () => {
    const scope = workerScope();
    const answered = new Set<string>(['1']);
    // The engine answers request 1 while handling it; the others later.
    scope.onmessage = (event) => {
      const { id } = event.data as { id: string };
      if (answered.has(id)) scope.postMessage({ id, type: 'result', data: { id: 'doc', pages: [] } });
    };
    new Function('self', OPENED_BYTES_FREED_PRELUDE)(scope);
    const [atOnce, later, failed, drawn] = [bytes(), bytes(), bytes(), bytes()];
    scope.receive(opening('1', atOnce));
    expect(atOnce.freed).toBe(true);
    scope.receive(opening('2', later));
    scope.receive(opening('3', failed));
    scope.receive({ id: '4', type: 'execute', method: 'renderPageRect', args: [{ id: 'doc' }, drawn] });
    scope.postMessage({ id: '2', type: 'progress', progress: 1 });
    expect(later.freed).toBe(false);
    scope.postMessage({ id: '2', type: 'result', data: { id: 'doc', pages: [] } });
    scope.postMessage({ id: '3', type: 'error', error: { type: 'reject' } });
    scope.postMessage({ id: '4', type: 'result', data: { width: 1 } });
    expect([later.freed, failed.freed, drawn.freed]).toEqual([true, true, false]);
    expect(scope.posted.map((message) => (message as { id: string }).id)).toEqual(['1', '2', '2', '3', '4']);
  });
});

describe("the engine worker's early requests", () => {
  it('holds requests that come before the engine is ready and hands them over in order once it is', () => {
    const scope = workerScope();
    // The engine layer's start-up handler takes only its start message.
    scope.onmessage = (event) => {
      if ((event.data as { type?: string }).type !== 'wasmInit') return;
    };
    new Function('self', EARLY_REQUESTS_PRELUDE)(scope);
    scope.receive({ type: 'wasmInit' });
    scope.receive({ id: '1', type: 'execute', method: 'openDocumentBuffer' });
    scope.receive({ id: '2', type: 'execute', method: 'getMetadata' });
    expect(scope.handled).toEqual([]);
    // Ready: the engine's own handler is in place, then it says so.
    scope.onmessage = (event) => scope.handled.push((event.data as { id: string }).id);
    scope.postMessage({ id: '0', type: 'ready' });
    expect(scope.posted).toEqual([{ id: '0', type: 'ready' }]);
    expect(scope.handled).toEqual(['1', '2']);
    scope.receive({ id: '3', type: 'execute', method: 'renderPageRect' });
    scope.postMessage({ id: '3', type: 'result', data: null });
    expect(scope.handled).toEqual(['1', '2', '3']);
  });

  it("answers the worker's load of the engine file with the bytes the page handed it, and no other load", async () => {
    const scope = workerScope();
    new Function('self', engineFilePrelude('app://localhost/pdfium/pdfium.wasm'))(scope);
    const engineFile = scope.fetch('app://localhost/pdfium/pdfium.wasm');
    scope.receive({ type: ENGINE_FILE_MESSAGE, bytes: new Uint8Array([0, 97, 115, 109]).buffer });
    const answer = await engineFile;
    expect(answer.headers.get('Content-Type')).toBe('application/wasm');
    expect([...new Uint8Array(await answer.arrayBuffer())]).toEqual([0, 97, 115, 109]);
    expect(await (await scope.fetch('app://localhost/other.wasm')).text()).toBe('fetched app://localhost/other.wasm');
  });
});

describe("the engine worker's warm-up", () => {
  afterEach(() => vi.useRealTimers());

  /** A worker with the warm-up prelude and an engine handler answering at once, as the engine layer does. */
  function warmingWorker() {
    const scope = workerScope();
    new Function('self', WARM_UP_PRELUDE)(scope);
    scope.receive({ type: WARM_UP_MESSAGE, bytes: new Uint8Array([37, 80, 68, 70]) });
    const handled: string[] = [];
    scope.onmessage = (event) => {
      const { id, method, args } = event.data as { id: string; method: string; args: unknown[] };
      handled.push(`${id.startsWith(WARM_UP_ID) ? 'warm-up ' : ''}${method}`);
      if (method === 'openDocumentBuffer') {
        const file = args[0] as { id: string; content: ArrayBuffer };
        expect(new Uint8Array(file.content)).toEqual(new Uint8Array([37, 80, 68, 70]));
        scope.postMessage({ id, type: 'result', data: { id: file.id, pages: [{ index: 0, size: { width: 10, height: 10 } }] } });
      } else scope.postMessage({ id, type: 'result', data: method === 'renderPageRect' ? { width: 10 } : true });
    };
    return { scope, handled };
  }

  it('opens, draws and closes the warm-up document once the engine is ready and nothing was asked, and keeps every answer in the worker', async () => {
    vi.useFakeTimers();
    const { scope, handled } = warmingWorker();
    scope.postMessage({ id: '0', type: 'ready' });
    await vi.runAllTimersAsync();
    const round = ['warm-up openDocumentBuffer', 'warm-up renderPageRect', 'warm-up closeDocument'];
    expect(handled).toEqual(Array.from({ length: WARM_UP_ROUNDS }, () => round).flat());
    expect(scope.posted).toEqual([{ id: '0', type: 'ready' }]);
  });

  it("stops at the next step once the page asks for something, whose answers go out as before; no warm-up after an early request", async () => {
    vi.useFakeTimers();
    const { scope, handled } = warmingWorker();
    scope.postMessage({ id: '0', type: 'ready' });
    await vi.advanceTimersByTimeAsync(0);
    expect(handled).toEqual(['warm-up openDocumentBuffer']);
    scope.receive({ id: '1', type: 'execute', method: 'getMetadata', args: [] });
    await vi.runAllTimersAsync();
    // The opened warm-up document is closed, nothing more is drawn or opened.
    expect(handled).toEqual(['warm-up openDocumentBuffer', 'getMetadata', 'warm-up closeDocument']);
    expect(scope.posted).toEqual([{ id: '0', type: 'ready' }, { id: '1', type: 'result', data: true }]);

    const early = warmingWorker();
    early.scope.receive({ id: '1', type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'doc', content: new Uint8Array([37, 80, 68, 70]).buffer }] });
    early.handled.length = 0;
    early.scope.postMessage({ id: '0', type: 'ready' });
    await vi.runAllTimersAsync();
    expect(early.handled).toEqual([]);
  });

  it('is a document the engine reads: every page with its text, box and picture', async () => {
    const { PDFDocument } = await import('pdf-lib');
    const { WARM_UP_PAGES, warmUpDocument } = await import('./warmUpDocument.ts');
    const document = await PDFDocument.load(warmUpDocument(), { throwOnInvalidObject: true });
    expect(document.getPageCount()).toBe(WARM_UP_PAGES);
    expect(document.getPage(WARM_UP_PAGES - 1).getSize()).toEqual({ width: 612, height: 792 });
  });
});

describe('withoutPageList', () => {
  const document = { id: 'doc', pageCount: 3, pages: [0, 1, 2].map((index) => ({ index, size: { width: 10, height: 20 }, rotation: 0 })) };

  it("sends a request's document without its page list, and every other message as it was", () => {
    const rect = { origin: { x: 0, y: 0 }, size: { width: 5, height: 5 } };
    const request = { id: '7', type: 'execute', method: 'renderPageRect', args: [document, document.pages[1], rect, { scaleFactor: 2 }] };
    expect(withoutPageList(request)).toEqual({ ...request, args: [{ id: 'doc', pageCount: 3, pages: [] }, document.pages[1], rect, { scaleFactor: 2 }] });
    expect(document.pages).toHaveLength(3);
    const opening = { id: '1', type: 'execute', method: 'openDocumentBuffer', args: [{ id: 'doc', content: new ArrayBuffer(4) }, {}] };
    const merging = { id: '2', type: 'execute', method: 'merge', args: [[document]] };
    for (const other of [opening, merging, { type: 'wasmInit', wasmUrl: 'x' }, null, 'text'])
      expect(withoutPageList(other)).toBe(other);
  });

  it("holds for the pinned engine: its worker never reads a document's page list", () => {
    const require = createRequire(import.meta.url);
    const layer = readFileSync(require.resolve('@embedpdf/engines/pdfium-worker-engine'), 'utf8');
    const start = layer.indexOf('new Blob([');
    expect(start).toBeGreaterThan(0);
    const end = start + layer.slice(start).search(/\{\s*type:\s*"application\/javascript"\s*\}/);
    expect(end).toBeGreaterThan(start + 100_000);
    // It builds document objects with a page list, but reads nothing of one.
    expect(layer.slice(start, end)).not.toMatch(/\.pages\b/);
  });
});
