// The viewer's PDFium engine: the engine layer's worker variant, loading the
// engine file from the web UI's own assets, with no font fallback (its
// default fetches fonts from outside).

import type { PdfEngine } from '@embedpdf/models';
// The engine file also goes to /assets/, where the engine's own loader looks
// when it is not told where the file is.
import pdfiumAssetWasmUrl from '@embedpdf/pdfium/pdfium.wasm?url';
import { readBlobWhole } from './blobBytes.ts';
import { pdfiumWasmUrl } from './engineAssets.ts';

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

/**
 * Creates an engine in its own worker; `wasmUrl` defaults to the viewer's
 * engine file. A document opened from bytes (`openDocumentBuffer`) has its
 * ArrayBuffer moved into the worker, not copied: the caller's buffer is empty
 * afterwards, so a caller that still needs the bytes passes a copy.
 */
export async function loadPdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): Promise<PdfiumEngine> {
  const { createPdfiumEngine } = await preloadPdfiumEngineModule();
  const engine = withPixelsMoved(() => createPdfiumEngine(wasmUrl, { fontFallback: null }));
  moveOpenedBytes(engine);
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
 * Has the engine layer's worker, created during \`create\`, start with
 * PIXELS_MOVED_PRELUDE. The engine layer makes its worker from its own
 * source as a module; the worker made instead imports that module, then
 * runs the prelude (the engine looks \`self.postMessage\` up at each answer).
 */
function withPixelsMoved<T>(create: () => T): T {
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
      const source = `import ${JSON.stringify(String(url))};\n${PIXELS_MOVED_PRELUDE}`;
      super(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), options);
    }
  }
  globalThis.Worker = PreludedWorker;
  try {
    return create();
  } finally {
    globalThis.Worker = Original;
  }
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
