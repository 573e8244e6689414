// The viewer's PDFium engine: the engine layer's worker variant, loading the
// engine file from the web UI's own assets, with no font fallback (its
// default fetches fonts from outside).

import { PdfErrorCode, Task, type PdfEngine } from '@embedpdf/models';
// The engine file also goes to /assets/, where the engine's own loader looks
// when it is not told where the file is.
import pdfiumAssetWasmUrl from '@embedpdf/pdfium/pdfium.wasm?url';
import { readBlobWhole } from './blobBytes.ts';
import { pdfiumWasmUrl } from './engineAssets.ts';
import { warmUpDocument } from './warmUpDocument.ts';

export type PdfiumEngine = PdfEngine<Blob>;

export const PDFIUM_ASSET_WASM_URL: string = pdfiumAssetWasmUrl;

type WorkerEngineModule = typeof import('@embedpdf/engines/pdfium-worker-engine');
let engineModule: Promise<WorkerEngineModule> | null = null;

/**
 * Starts loading the engine layer's code (a large part of the web UI, with
 * its worker's source) without creating an engine; the first engine created
 * waits for the same load. A failed load is tried again by the next caller.
 */
export function preloadPdfiumEngineModule(): Promise<WorkerEngineModule> {
  if (!engineModule) {
    const loading = import('@embedpdf/engines/pdfium-worker-engine');
    engineModule = loading;
    loading.catch(() => {
      if (engineModule === loading) engineModule = null;
    });
  }
  return engineModule;
}

const engineFiles = new Map<string, Promise<ArrayBuffer>>();

/**
 * Starts reading the engine file at `wasmUrl` into the page, once; engines
 * made afterwards are handed these bytes instead of loading the file
 * themselves. A failed read is tried again by the next caller.
 */
export function preloadPdfiumEngineFile(wasmUrl: string = pdfiumWasmUrl()): Promise<ArrayBuffer> {
  let file = engineFiles.get(wasmUrl);
  if (!file) {
    const reading = fetch(wasmUrl).then((response) => {
      if (!response.ok) throw new Error(`the engine file answered ${response.status}`);
      return response.arrayBuffer();
    });
    file = reading;
    engineFiles.set(wasmUrl, reading);
    reading.catch(() => {
      if (engineFiles.get(wasmUrl) === reading) engineFiles.delete(wasmUrl);
    });
  }
  return file;
}

/**
 * Creates an engine in its own worker; `wasmUrl` defaults to the viewer's
 * engine file. A document opened from bytes (`openDocumentBuffer`) has its
 * ArrayBuffer moved into the worker, not copied: the caller's buffer is empty
 * afterwards, so a caller that still needs the bytes passes a copy.
 */
export async function loadPdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): Promise<PdfiumEngine> {
  const { createPdfiumEngine } = await preloadPdfiumEngineModule();
  const engineFile = await preloadPdfiumEngineFile(wasmUrl).catch(() => null);
  const engine = withWorkerPrelude(engineFile ? { url: wasmUrl, bytes: engineFile } : null, () =>
    createPdfiumEngine(wasmUrl, { fontFallback: null }),
  );
  moveOpenedBytes(engine);
  sendAtOnce(engine);
  capBatches(engine);
  return engine;
}

/**
 * Runs in the engine's worker before the engine layer's own code: an answer
 * carrying a picture's pixels (a fresh copy out of the engine's memory, which
 * the worker keeps no hold of) moves them to the page instead of copying
 * them, so that every tile drawn is not also left behind in the worker.
 */
export const PIXELS_MOVED_PRELUDE = `
const post = self.postMessage.bind(self);
self.postMessage = (message, transfer) => {
  const pixels = transfer === undefined && message && message.type === "result" && message.data ? message.data.data : null;
  if (pixels instanceof Uint8ClampedArray && pixels.byteOffset === 0 && pixels.byteLength === pixels.buffer.byteLength)
    return post(message, [pixels.buffer]);
  return post(message, transfer);
};
`;

/**
 * Runs in the engine's worker (after PIXELS_MOVED_PRELUDE): a document's
 * bytes handed over to open it are freed as soon as the engine has answered
 * the opening (it copies them into its own memory first), instead of staying
 * in the worker until a collection there, which an idle worker may not make
 * for a long time. The engine's handler runs before this listener and may
 * answer at once, so an answer heard of since the last message counts too.
 */
export const OPENED_BYTES_FREED_PRELUDE = `
const openedBytes = new Map();
let answeredSinceMessage = new Set();
const freeOpened = (content) => {
  if (typeof content.transfer === "function") content.transfer(0);
};
self.addEventListener("message", (event) => {
  const data = event.data;
  const content = data && data.type === "execute" && data.method === "openDocumentBuffer" && Array.isArray(data.args) && data.args[0] ? data.args[0].content : null;
  if (content instanceof ArrayBuffer) {
    if (answeredSinceMessage.has(data.id)) freeOpened(content);
    else openedBytes.set(data.id, content);
  }
  answeredSinceMessage = new Set();
});
const postOpened = self.postMessage;
self.postMessage = (message, transfer) => {
  const posted = postOpened(message, transfer);
  if (message && message.id !== undefined && message.type !== "progress") {
    const content = openedBytes.get(message.id);
    if (content) {
      openedBytes.delete(message.id);
      freeOpened(content);
    } else answeredSinceMessage.add(message.id);
  }
  return posted;
};
`;

/**
 * Runs in the engine's worker (after OPENED_BYTES_FREED_PRELUDE): requests that
 * come before the engine is ready (the engine layer's handler drops them)
 * wait and are handled, in order, as soon as it says it is ready. The page
 * sends them without waiting to hear so (see sendAtOnce).
 */
export const EARLY_REQUESTS_PRELUDE = `
let earlyRequests = [];
self.addEventListener("message", (event) => {
  if (earlyRequests && event.data && event.data.type === "execute") earlyRequests.push(event);
});
const postReady = self.postMessage;
self.postMessage = (message, transfer) => {
  const posted = postReady(message, transfer);
  if (earlyRequests && message && message.type === "ready") {
    const requests = earlyRequests;
    earlyRequests = null;
    for (const request of requests) self.onmessage(request);
  }
  return posted;
};
`;

/** The message that hands the engine's worker the warm-up document (see warmUpDocument). */
export const WARM_UP_MESSAGE = 'qpdf:warm-up';

/** The id prefix of the warm-up's own requests inside the worker; their answers never leave it. */
export const WARM_UP_ID = 'qpdf-warm-up:';

/** How often the worker opens and draws the warm-up document, at most. */
export const WARM_UP_ROUNDS = 2;

/**
 * Runs in the engine's worker (after EARLY_REQUESTS_PRELUDE): once the
 * engine is ready, and as long as the page has asked for nothing, the worker
 * opens the warm-up document, draws its first page and closes it, up to
 * WARM_UP_ROUNDS times, one step per task, so that the engine's code runs
 * fast by the time the page's first document comes. A request from the page
 * stops the warm-up at the next step (it waits for one step at most). The
 * steps' answers stay in the worker.
 */
export const WARM_UP_PRELUDE = `
let warmUpBytes = null;
let asked = false;
self.addEventListener("message", (event) => {
  const data = event.data;
  if (data && data.type === ${JSON.stringify(WARM_UP_MESSAGE)}) warmUpBytes = data.bytes;
  else if (data && data.type === "execute") asked = true;
});
const warmUpAnswers = new Map();
const postAnswer = self.postMessage;
self.postMessage = (message, transfer) => {
  if (message && typeof message.id === "string" && message.id.startsWith(${JSON.stringify(WARM_UP_ID)})) {
    const answered = warmUpAnswers.get(message.id);
    if (answered && message.type !== "progress") {
      warmUpAnswers.delete(message.id);
      answered(message.type === "result" ? message.data : null);
    }
    return;
  }
  const posted = postAnswer(message, transfer);
  if (message && message.type === "ready") setTimeout(warmUp, 0);
  return posted;
};
let warmUpSteps = 0;
const warmUpStep = (method, args) =>
  new Promise((resolve) => {
    const id = ${JSON.stringify(WARM_UP_ID)} + ++warmUpSteps;
    warmUpAnswers.set(id, resolve);
    self.onmessage({ data: { id, type: "execute", method, args } });
  }).then((answer) => new Promise((resolve) => setTimeout(() => resolve(answer), 0)));
async function warmUp() {
  for (let round = 0; round < ${WARM_UP_ROUNDS} && warmUpBytes && !asked; round += 1) {
    const opened = await warmUpStep("openDocumentBuffer", [{ id: ${JSON.stringify(WARM_UP_ID)} + round, content: warmUpBytes.slice().buffer }, { normalizeRotation: true }]);
    if (!opened) return;
    const page = opened.pages[0];
    if (!asked && page) await warmUpStep("renderPageRect", [opened, page, { origin: { x: 0, y: 0 }, size: page.size }, { scaleFactor: 1, dpr: 1 }]);
    await warmUpStep("closeDocument", [opened]);
  }
  warmUpBytes = null;
}
`;

/** The message that hands the engine's worker the engine file's bytes. */
export const ENGINE_FILE_MESSAGE = 'qpdf:engine-file';

/**
 * Runs in the engine's worker before the engine layer's own code when the
 * page hands the worker the engine file: the worker's load of `url` is
 * answered with the bytes of the ENGINE_FILE_MESSAGE instead of going out.
 * (Loads made by a worker wait behind the page's own, a large document's
 * among them.)
 */
export function engineFilePrelude(url: string): string {
  return `
const engineFileUrl = ${JSON.stringify(url)};
let engineFileCame;
const engineFile = new Promise((resolve) => (engineFileCame = resolve));
self.addEventListener("message", (event) => {
  if (event.data && event.data.type === ${JSON.stringify(ENGINE_FILE_MESSAGE)}) engineFileCame(event.data.bytes);
});
const fetchOut = self.fetch.bind(self);
self.fetch = (input, init) =>
  String(input) === engineFileUrl
    ? engineFile.then((bytes) => new Response(bytes, { headers: { "Content-Type": "application/wasm" } }))
    : fetchOut(input, init);
`;
}

/**
 * Has the engine layer's worker, created during `create`, start with
 * PIXELS_MOVED_PRELUDE, and, when `engineFile` is given, with
 * engineFilePrelude and a copy of its bytes as its first message. The engine
 * layer makes its worker from its own source as a module; the worker made
 * instead imports that module, then runs the preludes (the engine looks
 * `self.postMessage` and `fetch` up when it uses them).
 */
function withWorkerPrelude<T>(engineFile: { url: string; bytes: ArrayBuffer } | null, create: () => T): T {
  const Original = globalThis.Worker;
  if (typeof Original !== 'function' || typeof URL.createObjectURL !== 'function') return create();
  class PreludedWorker extends Original {
    constructor(url: string | URL, options?: WorkerOptions) {
      if (options?.type !== 'module') {
        super(url, options);
        return;
      }
      // A static import: the engine's module (and its message handler) is in
      // place before the worker takes its first message.
      const preludes =
        PIXELS_MOVED_PRELUDE + OPENED_BYTES_FREED_PRELUDE + EARLY_REQUESTS_PRELUDE + WARM_UP_PRELUDE + (engineFile ? engineFilePrelude(engineFile.url) : '');
      const source = `import ${JSON.stringify(String(url))};\n${preludes}`;
      super(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), options);
      // The worker told to start the engine is handed the warm-up document
      // and, when it is to load the engine file, that file's bytes, just before.
      const post = this.postMessage.bind(this) as (message: unknown, transfer?: Transferable[] | StructuredSerializeOptions) => void;
      this.postMessage = ((message: unknown, transfer?: Transferable[] | StructuredSerializeOptions) => {
        const { type, wasmUrl } = (message ?? {}) as { type?: unknown; wasmUrl?: unknown };
        if (type === 'wasmInit') {
          post({ type: WARM_UP_MESSAGE, bytes: warmUpDocument() });
          if (engineFile && wasmUrl === engineFile.url) {
            const bytes = engineFile.bytes.slice(0);
            post({ type: ENGINE_FILE_MESSAGE, bytes }, [bytes]);
          }
        }
        post(message, transfer);
      }) as Worker['postMessage'];
    }
  }
  globalThis.Worker = PreludedWorker;
  try {
    return create();
  } finally {
    globalThis.Worker = Original;
  }
}

interface EngineExecutor {
  worker?: unknown;
  readyTask?: { wait: (done: () => void, failed: (error: unknown) => void) => void };
  pendingRequests?: Map<string, Task<unknown, unknown>>;
  generateId?: () => string;
  send?: (method: string, args: unknown[]) => Task<unknown, unknown>;
}

/**
 * The engine layer holds every request on the page until its worker has said
 * it is ready, and hears that only when the page's thread gets to the
 * worker's message (a document being taken in keeps it busy for a second):
 * requests go to the worker at once instead, which holds them until it is
 * ready (EARLY_REQUESTS_PRELUDE). A worker that fails to start fails them as
 * before.
 */
export function sendAtOnce(engine: PdfiumEngine): void {
  const executor = (engine as unknown as { executor?: EngineExecutor }).executor;
  const { readyTask, pendingRequests, generateId } = executor ?? {};
  const worker = executor?.worker;
  if (!executor || !readyTask || !pendingRequests || typeof generateId !== 'function' || typeof executor.send !== 'function') return;
  if (typeof Worker === 'undefined' || !(worker instanceof Worker)) return;
  executor.send = (method: string, args: unknown[]) => {
    const id = generateId.call(executor);
    const task = new Task<unknown, unknown>();
    pendingRequests.set(id, task);
    worker.postMessage({ id, type: 'execute', method, args });
    readyTask.wait(
      () => undefined,
      () => {
        if (pendingRequests.delete(id)) task.reject({ code: PdfErrorCode.Initialization, message: 'Worker initialization failed' });
      },
    );
    return task;
  };
}

/** The most pages one request of the engine's all-pages work (every page's annotations, a search) covers. */
export const ENGINE_BATCH_PAGES = 50;

/**
 * The engine layer reads every page's annotations, once a document is open,
 * in requests of 500 pages on its one queue, and a page's picture asked for
 * meanwhile waits for the whole request. Capped at ENGINE_BATCH_PAGES, a
 * picture waits for one small request at most; every page's annotations
 * still come, in the same order.
 */
export function capBatches(engine: PdfiumEngine): void {
  const batching = engine as unknown as { chunkArray?: <T>(items: T[], size: number) => T[][] };
  const chunk = batching.chunkArray;
  if (typeof chunk !== 'function') return;
  batching.chunkArray = <T>(items: T[], size: number) => chunk.call(engine, items, Math.min(size, ENGINE_BATCH_PAGES)) as T[][];
}

/** The bytes of a request to the engine's worker that opens a document from them, else null. */
export function openedBytes(message: unknown): ArrayBuffer | null {
  if (!message || typeof message !== 'object') return null;
  const { type, method, args } = message as { type?: unknown; method?: unknown; args?: unknown };
  if (type !== 'execute' || method !== 'openDocumentBuffer' || !Array.isArray(args)) return null;
  const content = (args[0] as { content?: unknown } | null | undefined)?.content;
  return content instanceof ArrayBuffer && content.byteLength > 0 ? content : null;
}

/**
 * A request to the engine's worker without the document's page list: the
 * engine layer sends the whole document object (every page's size and
 * rotation) with each request, copied on the page's thread each time (a
 * tile, a page's text, its annotations: about a millisecond each for 1,000
 * pages), and the worker finds the document by its id and never reads the
 * list. Any other message is returned as it is.
 */
export function withoutPageList(message: unknown): unknown {
  if (!message || typeof message !== 'object') return message;
  const { type, args } = message as { type?: unknown; args?: unknown };
  if (type !== 'execute' || !Array.isArray(args) || args.length === 0) return message;
  const document = args[0] as { id?: unknown; pages?: unknown } | null;
  if (!document || typeof document !== 'object' || typeof document.id !== 'string' || !Array.isArray(document.pages) || document.pages.length === 0)
    return message;
  return { ...message, args: [{ ...document, pages: [] }, ...args.slice(1)] };
}

/**
 * The engine layer posts a document's bytes to its worker as a copy (50 MB
 * copied on the page's thread, then again into the engine's memory); its
 * worker's messages that open a document transfer them instead, and no
 * request carries the document's page list (see withoutPageList).
 */
function moveOpenedBytes(engine: PdfiumEngine): void {
  const worker = (engine as unknown as { executor?: { worker?: unknown } }).executor?.worker;
  if (typeof Worker === 'undefined' || !(worker instanceof Worker)) return;
  const post = worker.postMessage.bind(worker) as (message: unknown, transfer?: Transferable[] | StructuredSerializeOptions) => void;
  worker.postMessage = ((message: unknown, transfer?: Transferable[] | StructuredSerializeOptions) => {
    const bytes = transfer === undefined ? openedBytes(message) : null;
    post(withoutPageList(message), bytes ? [bytes] : transfer);
  }) as Worker['postMessage'];
}

// The bytes of the document last read into the page, kept beside the Blob
// made of them for the first reader of that Blob: one document's at most.
let kept: { blob: Blob; bytes: ArrayBuffer } | null = null;

/**
 * Keeps `bytes` (the contents of `blob`, which the caller no longer uses) for
 * the first `readDocumentBytes` of `blob`, in place of any kept before.
 */
export function keepDocumentBytes(blob: Blob, bytes: ArrayBuffer): void {
  kept = bytes.byteLength === blob.size ? { blob, bytes } : null;
}

/** Slices read at once when a document's bytes are read out of a Blob. */
const READ_SLICE = 4 * 1024 * 1024;

/**
 * A Blob's bytes as one ArrayBuffer, the caller's to keep or hand on: the
 * bytes kept for it if there are (once), else read in slices side by side.
 */
export async function readDocumentBytes(blob: Blob): Promise<ArrayBuffer> {
  if (kept?.blob === blob) {
    const { bytes } = kept;
    kept = null;
    if (bytes.byteLength === blob.size) return bytes;
  }
  return (await readBlobWhole(blob, READ_SLICE)).buffer as ArrayBuffer;
}

type OpenTask = ReturnType<PdfiumEngine['openDocumentBuffer']>;
type OpenOptions = Parameters<PdfiumEngine['openDocumentBuffer']>[1];
const openedAhead = new WeakMap<PdfiumEngine, Map<string, { content: ArrayBuffer; task: OpenTask }>>();

/**
 * Starts opening a document in `engine` now, for a caller that will ask the
 * engine to open the same document (same id and buffer) later: that call
 * gets this opening instead of a second one. Lets the opening run while the
 * caller is still being set up.
 */
export function openDocumentAhead(engine: PdfiumEngine, file: { id: string; content: ArrayBuffer }, options: OpenOptions): void {
  let ahead = openedAhead.get(engine);
  if (!ahead) {
    const entries = new Map<string, { content: ArrayBuffer; task: OpenTask }>();
    ahead = entries;
    openedAhead.set(engine, entries);
    const open = engine.openDocumentBuffer.bind(engine);
    engine.openDocumentBuffer = (asked, askedOptions) => {
      const entry = entries.get(asked.id);
      if (entry && entry.content === asked.content) {
        entries.delete(asked.id);
        return entry.task;
      }
      return open(asked, askedOptions);
    };
  }
  if (ahead.has(file.id)) return;
  ahead.set(file.id, { content: file.content, task: engine.openDocumentBuffer(file, options) });
}

/**
 * Forgets an opening started by openDocumentAhead that no caller will take,
 * and closes its document once it is open.
 */
export function dropOpenedAhead(engine: PdfiumEngine, id: string): void {
  const entry = openedAhead.get(engine)?.get(id);
  if (!entry) return;
  openedAhead.get(engine)?.delete(id);
  entry.task.wait(
    (document) => void engine.closeDocument(document),
    () => undefined,
  );
}

/** Closes every document of the engine, then destroys it; failures end in the destroy. */
export function disposePdfiumEngine(engine: PdfiumEngine): void {
  const destroy = () => {
    try {
      engine.destroy?.();
    } catch (error) {
      console.warn('[PdfiumEngine] Failed to destroy the engine:', error);
    }
  };
  try {
    engine.closeAllDocuments().wait(destroy, destroy);
  } catch {
    destroy();
  }
}
