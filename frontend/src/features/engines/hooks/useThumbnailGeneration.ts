import { thumbnailRequestQueue, thumbnailService } from '../api/services.ts';
import type { CacheStats, ThumbnailOptions, ThumbnailProgress, ThumbnailResult } from '../api/thumbnailService.ts';

export interface ThumbnailGeneration {
  generateThumbnails(
    fileId: string,
    /** The file (read in ranges when large) or its bytes. */
    pdf: ArrayBuffer | Blob,
    pageNumbers: number[],
    options?: ThumbnailOptions,
    onProgress?: (progress: ThumbnailProgress) => void,
  ): Promise<ThumbnailResult[]>;
  addThumbnailToCache(pageId: string, thumbnail: string): void;
  getThumbnailFromCache(pageId: string): string | null;
  getCacheStats(): CacheStats;
  stopGeneration(): void;
  destroyThumbnails(): void;
  clearPDFCacheForFile(fileId: string): void;
  requestThumbnail(pageId: string, file: File, pageNumber: number): Promise<string | null>;
}

const generation: ThumbnailGeneration = {
  generateThumbnails: (...args) => thumbnailService.generateThumbnails(...args),
  addThumbnailToCache: (pageId, thumbnail) => thumbnailService.addThumbnailToCache(pageId, thumbnail),
  getThumbnailFromCache: (pageId) => thumbnailService.getThumbnailFromCache(pageId),
  getCacheStats: () => thumbnailService.getCacheStats(),
  stopGeneration: () => thumbnailRequestQueue.cancelPending(),
  destroyThumbnails: () => {
    thumbnailRequestQueue.destroy();
    thumbnailService.destroy();
  },
  clearPDFCacheForFile: (fileId) => thumbnailService.clearPDFCacheForFile(fileId),
  requestThumbnail: (pageId, file, pageNumber) => thumbnailRequestQueue.requestThumbnail(pageId, file, pageNumber),
};

/** Page thumbnails for page grids: one shared service and request queue behind stable functions. */
export function useThumbnailGeneration(): ThumbnailGeneration {
  return generation;
}
