// The document pool: every document of the PDF rendering library is opened
// and closed here. The library starts one worker per document, so the pool's
// limit on live documents bounds the workers.
//
// A document is held by the caller that opened it until it is destroyed; a
// caller that keeps one around without using it may release it, and the idle
// clean-up (page hidden for 300 s) destroys only released documents. A caller
// that cannot get a slot within 30 s gets a timeout error; the documents of
// other callers are never touched.

import type { PdfDocument, PdfLibrary, PdfLoadOptions, PdfLoadingTask, PdfSource } from './pdfLibrary.ts';
import { readBlobWhole } from './blobBytes.ts';
import { documentVisibility, whileHidden, type PageVisibility } from './pageVisibility.ts';

export const DEFAULT_MAX_WORKERS = 10;
export const MAX_WORKERS_LIMIT = 15;
export const IDLE_CLEANUP_DELAY_MS = 300_000;
export const SLOT_WAIT_LIMIT_MS = 30_000;

const LOAD_DEFAULTS: Required<Omit<PdfLoadOptions, 'password' | 'rangeChunkSize'>> = {
  disableAutoFetch: true,
  disableStream: true,
  stopAtErrors: false,
  verbosity: 0,
};

/**
 * A Blob up to this size is read whole; of a larger one the library gets
 * this much of its start and reads further ranges only where it needs them.
 */
export const BLOB_INITIAL_BYTES = 2 * 1024 * 1024;
/**
 * The end of a larger Blob is read up front too: the cross-reference data
 * and, in most files, the last page's objects, which opening reads part by
 * part, lie there.
 */
export const BLOB_TAIL_BYTES = 1024 * 1024;
export { BLOB_PART_BYTES, readBlobWhole } from './blobBytes.ts';

/** How a document is opened: the library's options, and how a Blob is read. */
export interface OpenOptions extends PdfLoadOptions {
  /** Read a Blob whole up front, for a document whose every page is wanted; else in ranges when large. */
  readWhole?: boolean;
}

export type DocumentData = Uint8Array | ArrayBuffer | string | PdfSource | Blob;

export interface WorkerStats {
  active: number;
  max: number;
  total: number;
}

export class PdfPoolTimeoutError extends Error {
  constructor(waitedMs: number) {
    super(`No PDF document slot became free within ${Math.round(waitedMs / 1000)} s`);
    this.name = 'PdfPoolTimeoutError';
  }
}

interface Waiter {
  grant(): void;
}

function copyOf(view: ArrayBufferView): Uint8Array {
  return new Uint8Array(view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength));
}

function isBlob(data: DocumentData): data is Blob {
  return typeof Blob !== 'undefined' && data instanceof Blob;
}

/**
 * A Blob as the library reads it: bytes read for it alone (a small Blob,
 * whole), or its start and a reader of any other range of it, which answers
 * ranges within its end from the end read up front.
 */
async function blobSource(blob: Blob, whole: boolean): Promise<PdfSource> {
  const read = async (begin: number, end: number) => new Uint8Array(await blob.slice(begin, end).arrayBuffer());
  if (blob.size <= BLOB_INITIAL_BYTES || whole) return { data: await readBlobWhole(blob) };
  const tailStart = Math.max(BLOB_INITIAL_BYTES, blob.size - BLOB_TAIL_BYTES);
  const [initialData, tail] = await Promise.all([read(0, BLOB_INITIAL_BYTES), read(tailStart, blob.size)]);
  return {
    range: {
      length: blob.size,
      initialData,
      // The library takes over what it is given: each answer is a copy of its own.
      read: async (begin, end) => (begin >= tailStart ? tail.slice(begin - tailStart, end - tailStart) : read(begin, end)),
    },
  };
}

/**
 * The library hands bytes over to its worker, so it gets a copy of the
 * caller's bytes; bytes read from a Blob here are its own already.
 */
async function toSource(data: DocumentData, { readWhole = false, ...options }: OpenOptions): Promise<PdfSource> {
  const withDefaults = { ...LOAD_DEFAULTS, ...options };
  if (isBlob(data)) return { ...withDefaults, ...(await blobSource(data, readWhole)) };
  if (typeof data === 'string') return { ...withDefaults, url: data };
  if (data instanceof ArrayBuffer || Object.prototype.toString.call(data) === '[object ArrayBuffer]') {
    return { ...withDefaults, data: new Uint8Array((data as ArrayBuffer).slice(0)) };
  }
  if (ArrayBuffer.isView(data)) return { ...withDefaults, data: copyOf(data) };
  const record = { ...withDefaults, ...data };
  if (record.data) record.data = copyOf(record.data);
  return record;
}

export class PDFWorkerManager {
  private readonly live = new Map<PdfDocument, { held: boolean }>();
  private documentCount = 0;
  private loading = 0;
  private maxWorkers = DEFAULT_MAX_WORKERS;
  private readonly waiters: Waiter[] = [];
  private library: Promise<PdfLibrary> | null = null;

  constructor(
    private readonly loadLibrary: () => Promise<PdfLibrary>,
    visibility: PageVisibility = documentVisibility,
  ) {
    whileHidden(visibility, IDLE_CLEANUP_DELAY_MS, () => this.idleCleanup());
  }

  /**
   * Opens a document (from bytes, which the library gets a copy of, an
   * address, or a Blob, read in ranges when large unless `readWhole`); the
   * caller holds it until `destroyDocument`.
   */
  async createDocument(data: DocumentData, options: OpenOptions = {}): Promise<PdfDocument> {
    await this.takeSlot();
    let task: PdfLoadingTask | null = null;
    try {
      this.library ??= this.loadLibrary().catch((error: unknown) => {
        this.library = null;
        throw error;
      });
      const library = await this.library;
      task = library.getDocument(await toSource(data, options));
      const document = await task.promise;
      this.live.set(document, { held: true });
      this.documentCount += 1;
      return document;
    } catch (error) {
      task?.destroy().catch(() => {});
      throw error;
    } finally {
      this.loading -= 1;
      this.grantFreeSlots();
    }
  }

  async destroyDocument(document: PdfDocument): Promise<void> {
    if (!this.live.delete(document)) return;
    this.documentCount = Math.max(0, this.documentCount - 1);
    this.grantFreeSlots();
    try {
      await document.destroy();
    } catch (error) {
      console.warn('[PDFWorkerManager] Error destroying document:', error);
    }
  }

  async destroyAllDocuments(): Promise<void> {
    await Promise.all(Array.from(this.live.keys(), (document) => this.destroyDocument(document)));
    this.documentCount = 0;
  }

  /** Marks a kept document as unused: an idle clean-up may destroy it. */
  releaseDocument(document: PdfDocument): void {
    const entry = this.live.get(document);
    if (entry) entry.held = false;
  }

  /** Takes a released document back; false when it was destroyed meanwhile. */
  holdDocument(document: PdfDocument): boolean {
    const entry = this.live.get(document);
    if (entry) entry.held = true;
    return entry !== undefined;
  }

  getWorkerStats(): WorkerStats {
    return { active: this.documentCount, max: this.maxWorkers, total: this.live.size };
  }

  setMaxWorkers(count: number): void {
    const whole = Number.isFinite(count) ? Math.floor(count) : DEFAULT_MAX_WORKERS;
    this.maxWorkers = Math.min(MAX_WORKERS_LIMIT, Math.max(1, whole));
    this.grantFreeSlots();
  }

  private idleCleanup(): void {
    void this.library?.then((library) => library.releaseIdle?.(), () => {});
    const unheld = Array.from(this.live).filter(([, entry]) => !entry.held);
    if (unheld.length === 0) return;
    console.log(`[PDFWorkerManager] Idle cleanup: destroying ${unheld.length} documents`);
    for (const [document] of unheld) void this.destroyDocument(document);
  }

  private freeSlots(): number {
    return this.maxWorkers - this.live.size - this.loading;
  }

  /** Waits (in turn, at most 30 s) until fewer than the limit are live or loading. */
  private takeSlot(): Promise<void> {
    if (this.waiters.length === 0 && this.freeSlots() > 0) {
      this.loading += 1;
      return Promise.resolve();
    }
    return new Promise((resolve, reject) => {
      const waiter: Waiter = {
        grant: () => {
          clearTimeout(timer);
          this.loading += 1;
          resolve();
        },
      };
      const timer = setTimeout(() => {
        const index = this.waiters.indexOf(waiter);
        if (index >= 0) this.waiters.splice(index, 1);
        reject(new PdfPoolTimeoutError(SLOT_WAIT_LIMIT_MS));
      }, SLOT_WAIT_LIMIT_MS);
      this.waiters.push(waiter);
    });
  }

  private grantFreeSlots(): void {
    while (this.waiters.length > 0 && this.freeSlots() > 0) this.waiters.shift()?.grant();
  }
}
