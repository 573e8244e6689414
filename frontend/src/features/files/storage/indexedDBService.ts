import { generateThumbnailForFile } from '../../engines/index.ts';
import type { FileId, QuorvaneFile, QuorvaneFileStub } from '../api/types.ts';
import { fileStorage, type FileStorage, type StorageStats } from './fileStorage.ts';

export const STORAGE_CACHE_LIMIT = 50;

export interface IndexedDBService {
  saveFile(file: File, fileId: FileId, thumbnail?: string): Promise<QuorvaneFileStub>;
  loadFile(fileId: FileId): Promise<QuorvaneFile | null>;
  loadMetadata(fileId: FileId): Promise<QuorvaneFileStub | null>;
  loadAllMetadata(): Promise<QuorvaneFileStub[]>;
  loadLeafMetadata(): Promise<QuorvaneFileStub[]>;
  deleteFile(fileId: FileId): Promise<void>;
  deleteMultiple(fileIds: FileId[]): Promise<void>;
  clearAll(): Promise<void>;
  getStorageStats(): Promise<StorageStats>;
  updateThumbnail(fileId: FileId, thumbnail: string): Promise<boolean>;
  markFileAsProcessed(fileId: FileId): Promise<boolean>;
}

/**
 * The storage for components: the file store with a cache of the last 50
 * files loaded or saved, the least recently used dropped first.
 */
export function createIndexedDBService(
  storage: FileStorage = fileStorage,
  thumbnailFor: (file: File) => Promise<string> = generateThumbnailForFile,
): IndexedDBService {
  const cache = new Map<FileId, { file: QuorvaneFile; lastAccessed: number }>();
  let clock = 0;
  // A strictly increasing clock: two loads in the same millisecond still have an order.
  const now = () => (clock = Math.max(clock + 1, Date.now()));

  function remember(id: FileId, file: QuorvaneFile): void {
    cache.set(id, { file, lastAccessed: now() });
    while (cache.size > STORAGE_CACHE_LIMIT) {
      let oldest: FileId | null = null;
      let oldestTime = Infinity;
      for (const [key, entry] of cache) {
        if (entry.lastAccessed < oldestTime) {
          oldest = key;
          oldestTime = entry.lastAccessed;
        }
      }
      if (oldest === null) break;
      cache.delete(oldest);
    }
  }

  return {
    async saveFile(file, fileId, thumbnail) {
      const picture = thumbnail ?? (await thumbnailFor(file));
      await storage.storeQuorvaneFile(file, {
        id: fileId,
        thumbnailUrl: picture,
        isLeaf: true,
        versionNumber: 1,
        originalFileId: fileId,
        toolHistory: [],
      });
      const stored = await storage.getQuorvaneFileStub(fileId);
      const bytes = await storage.getQuorvaneFile(fileId);
      if (!stored || !bytes) throw new Error(`Failed to retrieve stored file after saving: ${file.name}`);
      remember(fileId, bytes);
      return stored;
    },
    async loadFile(fileId) {
      const cached = cache.get(fileId);
      if (cached) {
        cached.lastAccessed = now();
        return cached.file;
      }
      const file = await storage.getQuorvaneFile(fileId);
      if (file) remember(fileId, file);
      return file;
    },
    loadMetadata: (fileId) => storage.getQuorvaneFileStub(fileId),
    loadAllMetadata: () => storage.getAllQuorvaneFileStubs(),
    loadLeafMetadata: () => storage.getLeafQuorvaneFileStubs(),
    async deleteFile(fileId) {
      cache.delete(fileId);
      await storage.deleteQuorvaneFile(fileId);
    },
    async deleteMultiple(fileIds) {
      for (const id of fileIds) cache.delete(id);
      await Promise.all(fileIds.map((id) => storage.deleteQuorvaneFile(id)));
    },
    async clearAll() {
      cache.clear();
      await storage.clearAll();
    },
    getStorageStats: () => storage.getStorageStats(),
    updateThumbnail: (fileId, thumbnail) => storage.updateThumbnail(fileId, thumbnail),
    markFileAsProcessed: (fileId) => storage.markFileAsProcessed(fileId),
  };
}
