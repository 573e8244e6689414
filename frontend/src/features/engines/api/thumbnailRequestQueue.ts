// Page thumbnail requests from every page grid, batched: requests wait a few
// milliseconds so that a grid asks once per file, then run ten at a time,
// lowest page numbers first; a file is read in ranges, as its pages need.

import type { ThumbnailService } from './thumbnailService.ts';

export const REQUEST_BATCH_SIZE = 10;
export const QUICK_START_MS = 10;
export const START_MS = 50;

interface PendingRequest {
  pageId: string;
  file: File;
  pageNumber: number;
  resolve: (thumbnail: string | null) => void;
  reject: (error: unknown) => void;
}

/** The id the thumbnail service knows a file by: its file id, else its quick key. */
export function fileKeyOf(file: File): string {
  const fileId = (file as File & { fileId?: unknown }).fileId;
  return typeof fileId === 'string' && fileId !== '' ? fileId : `${file.name}|${file.size}|${file.lastModified}`;
}

export class ThumbnailRequestQueue {
  private pending: PendingRequest[] = [];
  private readonly inFlight = new Map<string, Promise<string | null>>();
  private running = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly service: ThumbnailService) {}

  requestThumbnail(pageId: string, file: File, pageNumber: number): Promise<string | null> {
    const cached = this.service.getThumbnailFromCache(pageId);
    if (cached !== null) return Promise.resolve(cached);
    const existing = this.inFlight.get(pageId);
    if (existing) return existing;

    const promise = new Promise<string | null>((resolve, reject) => {
      this.pending.push({ pageId, file, pageNumber, resolve, reject });
    });
    const forget = () => {
      if (this.inFlight.get(pageId) === promise) this.inFlight.delete(pageId);
    };
    promise.then(forget, forget);
    this.inFlight.set(pageId, promise);
    this.scheduleStart();
    return promise;
  }

  /** Answers the requests not yet started with nothing; the batch being drawn finishes. */
  cancelPending(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const pending = this.pending;
    this.pending = [];
    for (const request of pending) request.resolve(null);
  }

  /** Cancels the timer, answers the waiting requests with nothing and forgets them. */
  destroy(): void {
    this.cancelPending();
    this.inFlight.clear();
  }

  private scheduleStart(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    const quick =
      this.pending.length <= REQUEST_BATCH_SIZE &&
      this.pending.every((request) => request.pageNumber >= 1 && request.pageNumber <= REQUEST_BATCH_SIZE);
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.running) void this.run();
    }, quick ? QUICK_START_MS : START_MS);
  }

  private async run(): Promise<void> {
    this.running = true;
    try {
      while (this.pending.length > 0) {
        this.pending.sort((a, b) => a.pageNumber - b.pageNumber);
        const batch = this.pending.splice(0, REQUEST_BATCH_SIZE);
        const byFile = new Map<File, PendingRequest[]>();
        for (const request of batch) {
          const cached = this.service.getThumbnailFromCache(request.pageId);
          if (cached !== null) {
            request.resolve(cached);
            continue;
          }
          const group = byFile.get(request.file) ?? [];
          group.push(request);
          byFile.set(request.file, group);
        }
        for (const [file, requests] of byFile) await this.generate(file, requests);
      }
    } catch (error) {
      console.error('Error processing thumbnail request queue:', error);
    } finally {
      this.running = false;
    }
  }

  private async generate(file: File, requests: PendingRequest[]): Promise<void> {
    try {
      const results = await this.service.generateThumbnails(
        fileKeyOf(file),
        file,
        requests.map((request) => request.pageNumber),
        { scale: 1, quality: 0.8 },
      );
      for (const request of requests) {
        const result = results.find((candidate) => candidate.pageNumber === request.pageNumber && candidate.success);
        if (result) {
          this.service.addThumbnailToCache(request.pageId, result.thumbnail);
          request.resolve(result.thumbnail);
        } else {
          console.warn(`No result for page ${request.pageNumber}`);
          request.resolve(null);
        }
      }
    } catch (error) {
      console.error(`Batch thumbnail generation failed for ${requests.length} pages:`, error);
      for (const request of requests) request.reject(error);
    }
  }
}
