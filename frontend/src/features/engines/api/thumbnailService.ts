// Page thumbnails: JPEG pictures of chosen pages, a bounded cache of them,
// and a small cache of the documents being drawn from, shared by the runs
// that draw from the same file at the same time.

import type { PDFWorkerManager } from './pdfWorkerManager.ts';
import type { PdfDocument } from './pdfLibrary.ts';
import { documentVisibility, whileHidden, type PageVisibility } from './pageVisibility.ts';
import { drawPage, LARGE_FILE_BYTES } from './fileThumbnails.ts';

export const THUMBNAIL_CACHE_MAX_BYTES = 64 * 1024 * 1024;
export const DOCUMENT_CACHE_SIZE = 5;
export const THUMBNAIL_IDLE_CLEANUP_MS = 180_000;
export const HIGH_LOAD_PAGE_COUNT = 300;

export interface HighLoadParams {
  scale: number;
  quality: number;
  batchSize: number;
  pdfCacheSize: number;
}

const HIGH_LOAD_PARAMS: HighLoadParams = { scale: 0.15, quality: 0.6, batchSize: 1, pdfCacheSize: 3 };

/** Whether a file of `bytes` asked for `pages` pages is drawn in high-load mode. */
export function isHighLoadMode(bytes: number, pages: number): boolean {
  return bytes >= LARGE_FILE_BYTES || pages >= HIGH_LOAD_PAGE_COUNT;
}

export function getHighLoadParams(): HighLoadParams {
  return { ...HIGH_LOAD_PARAMS };
}

export interface ThumbnailResult {
  pageNumber: number;
  thumbnail: string;
  success: boolean;
  error?: string;
}

export interface ThumbnailProgress {
  completed: number;
  total: number;
  thumbnails: ThumbnailResult[];
}

export interface ThumbnailOptions {
  scale?: number;
  quality?: number;
}

export interface CacheStats {
  size: number;
  sizeBytes: number;
  maxSizeBytes: number;
}

interface CachedThumbnail {
  thumbnail: string;
  lastUsed: number;
  sizeBytes: number;
}

interface CachedDocument {
  document: Promise<PdfDocument>;
  lastUsed: number;
  refCount: number;
}

const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 1));

export class ThumbnailService {
  private readonly thumbnails = new Map<string, CachedThumbnail>();
  private thumbnailBytes = 0;
  private readonly documents = new Map<string, CachedDocument>();
  private maxDocuments = DOCUMENT_CACHE_SIZE;
  private highLoad = true;
  private clock = 0;

  constructor(
    private readonly pool: PDFWorkerManager,
    visibility: PageVisibility = documentVisibility,
  ) {
    whileHidden(visibility, THUMBNAIL_IDLE_CLEANUP_MS, () => {
      console.log('[ThumbnailService] Idle cleanup: clearing caches');
      this.clearThumbnailCache();
      this.clearUnusedDocuments();
    });
  }

  setHighLoadMode(enabled: boolean): void {
    this.highLoad = enabled;
  }

  async generateThumbnails(
    fileId: string,
    pdf: ArrayBuffer | Blob,
    pageNumbers: number[],
    options: ThumbnailOptions = {},
    onProgress?: (progress: ThumbnailProgress) => void,
  ): Promise<ThumbnailResult[]> {
    if (typeof fileId !== 'string' || fileId === '') throw new Error('generateThumbnails: fileId must be a non-empty string');
    const bytes = pdf instanceof Blob ? pdf.size : pdf?.byteLength;
    if (!pdf || !bytes) throw new Error('generateThumbnails: pdfArrayBuffer must not be empty');
    if (!pageNumbers || pageNumbers.length === 0) throw new Error('generateThumbnails: pageNumbers must not be empty');

    let scale = options.scale ?? 0.2;
    let quality = options.quality ?? 0.8;
    let batchSize = 3;
    if (this.highLoad && isHighLoadMode(bytes, pageNumbers.length)) {
      ({ scale, quality, batchSize } = HIGH_LOAD_PARAMS);
      this.maxDocuments = Math.min(this.maxDocuments, HIGH_LOAD_PARAMS.pdfCacheSize);
    }

    const document = await this.acquireDocument(fileId, pdf);
    try {
      const results: ThumbnailResult[] = [];
      for (let start = 0; start < pageNumbers.length; start += batchSize) {
        const batch = await Promise.all(
          pageNumbers.slice(start, start + batchSize).map((pageNumber) => this.drawOne(document, pageNumber, scale, quality)),
        );
        results.push(...batch);
        onProgress?.({
          completed: Math.min(start + batchSize, pageNumbers.length),
          total: pageNumbers.length,
          thumbnails: batch.filter((result) => result.success),
        });
        await yieldToEventLoop();
      }
      return results;
    } finally {
      await this.releaseDocument(fileId);
    }
  }

  addThumbnailToCache(key: string, thumbnail: string): void {
    const sizeBytes = thumbnail.length * 2;
    this.removeThumbnail(key);
    // One picture larger than the whole cache is not kept at all.
    if (sizeBytes > THUMBNAIL_CACHE_MAX_BYTES) return;
    while (this.thumbnails.size > 0 && this.thumbnailBytes + sizeBytes > THUMBNAIL_CACHE_MAX_BYTES) {
      let oldest: string | null = null;
      let oldestUse = Infinity;
      for (const [candidate, entry] of this.thumbnails) {
        if (entry.lastUsed < oldestUse) {
          oldest = candidate;
          oldestUse = entry.lastUsed;
        }
      }
      if (oldest === null) break;
      this.removeThumbnail(oldest);
    }
    this.thumbnails.set(key, { thumbnail, lastUsed: this.tick(), sizeBytes });
    this.thumbnailBytes += sizeBytes;
  }

  getThumbnailFromCache(key: string): string | null {
    const entry = this.thumbnails.get(key);
    if (!entry) return null;
    entry.lastUsed = this.tick();
    return entry.thumbnail;
  }

  getCacheStats(): CacheStats {
    return { size: this.thumbnails.size, sizeBytes: this.thumbnailBytes, maxSizeBytes: THUMBNAIL_CACHE_MAX_BYTES };
  }

  /** Drops the file's document from the cache and destroys it. */
  clearPDFCacheForFile(fileId: string): void {
    const entry = this.documents.get(fileId);
    if (!entry) return;
    this.documents.delete(fileId);
    void this.destroyWhenLoaded(entry);
  }

  clearPDFCache(): void {
    for (const fileId of Array.from(this.documents.keys())) this.clearPDFCacheForFile(fileId);
  }

  clearThumbnailCache(): void {
    this.thumbnails.clear();
    this.thumbnailBytes = 0;
  }

  destroy(): void {
    this.clearThumbnailCache();
    this.clearPDFCache();
  }

  private async drawOne(document: PdfDocument, pageNumber: number, scale: number, quality: number): Promise<ThumbnailResult> {
    try {
      const page = await document.getPage(pageNumber);
      try {
        const thumbnail = await drawPage(page, scale, { rotation: 0, type: 'image/jpeg', quality });
        return { pageNumber, thumbnail, success: true };
      } finally {
        page.cleanup();
      }
    } catch (error) {
      console.warn(`Failed to generate thumbnail for page ${pageNumber}:`, error);
      const message = error instanceof Error && error.message ? error.message : 'Unknown error';
      return { pageNumber, thumbnail: '', success: false, error: message };
    }
  }

  private async acquireDocument(fileId: string, bytes: ArrayBuffer | Blob): Promise<PdfDocument> {
    const cached = this.documents.get(fileId);
    if (cached) {
      cached.lastUsed = this.tick();
      cached.refCount += 1;
      return cached.document;
    }
    this.evictUnusedDocuments();
    const entry: CachedDocument = {
      document: this.pool.createDocument(bytes, { disableAutoFetch: true, disableStream: true, stopAtErrors: false }),
      lastUsed: this.tick(),
      refCount: 1,
    };
    this.documents.set(fileId, entry);
    try {
      return await entry.document;
    } catch (error) {
      if (this.documents.get(fileId) === entry) this.documents.delete(fileId);
      throw error;
    }
  }

  private async releaseDocument(fileId: string): Promise<void> {
    const entry = this.documents.get(fileId);
    if (!entry) return;
    entry.refCount = Math.max(0, entry.refCount - 1);
    if (entry.refCount > 0) return;
    this.documents.delete(fileId);
    await this.destroyWhenLoaded(entry);
  }

  private async destroyWhenLoaded(entry: CachedDocument): Promise<void> {
    try {
      await this.pool.destroyDocument(await entry.document);
    } catch {
      // A document that never loaded has nothing to destroy.
    }
  }

  private evictUnusedDocuments(): void {
    while (this.documents.size >= this.maxDocuments) {
      let oldest: string | null = null;
      let oldestUse = Infinity;
      for (const [fileId, entry] of this.documents) {
        if (entry.refCount === 0 && entry.lastUsed < oldestUse) {
          oldest = fileId;
          oldestUse = entry.lastUsed;
        }
      }
      if (oldest === null) return;
      this.clearPDFCacheForFile(oldest);
    }
  }

  private clearUnusedDocuments(): void {
    for (const [fileId, entry] of Array.from(this.documents)) {
      if (entry.refCount === 0) this.clearPDFCacheForFile(fileId);
    }
  }

  private removeThumbnail(key: string): void {
    const entry = this.thumbnails.get(key);
    if (!entry) return;
    this.thumbnails.delete(key);
    this.thumbnailBytes -= entry.sizeBytes;
  }

  /** A strictly rising use stamp: two uses in one millisecond still order. */
  private tick(): number {
    this.clock = Math.max(this.clock + 1, Date.now());
    return this.clock;
  }
}
