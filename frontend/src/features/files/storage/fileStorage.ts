import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { createSafeObjectUrl } from '../../../lib/objectUrl.ts';
import { createQuickKey, createQuorvaneFile } from '../api/quorvaneFile.ts';
import type { FileId, QuorvaneFile, QuorvaneFileStub, ToolOperation } from '../api/types.ts';
import { DATABASE_CONFIGS, FILES_STORE, databaseManager, type Database, type DatabaseManager } from './databaseManager.ts';

/**
 * One stored file version. Its bytes are kept as a Blob, which the database
 * holds beside the record: rewriting the record's other fields (the leaf
 * flag, the thumbnail) neither reads the bytes into the page nor serialises
 * them with the record (the database copies its stored file on its own
 * side). Records written by earlier releases hold an ArrayBuffer; both
 * are read, and such a record takes the Blob form when it is next rewritten.
 */
export interface StoredQuorvaneFileRecord {
  id: FileId;
  fileId: FileId;
  quickKey: string;
  name: string;
  type: string;
  size: number;
  lastModified: number;
  data: Blob | ArrayBuffer;
  thumbnail?: string;
  isLeaf: boolean;
  versionNumber: number;
  originalFileId: FileId;
  parentFileId?: FileId;
  toolHistory: ToolOperation[];
}

export interface StorageStats {
  used: number;
  available: number;
  fileCount: number;
  quota?: number;
}

type StubFields = Pick<QuorvaneFileStub, 'thumbnailUrl' | 'isLeaf' | 'versionNumber' | 'originalFileId' | 'parentFileId' | 'toolHistory'>;

function isUsable(record: unknown): record is StoredQuorvaneFileRecord {
  if (typeof record !== 'object' || record === null) return false;
  const r = record as Partial<StoredQuorvaneFileRecord>;
  return typeof r.id === 'string' && typeof r.name === 'string' && r.name !== '' && typeof r.size === 'number' && Number.isFinite(r.size);
}

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

function isBytes(value: unknown): value is Blob | ArrayBuffer {
  return value instanceof Blob || isArrayBuffer(value);
}

/** A stored record as a file record: never its bytes. */
export function toStub(record: StoredQuorvaneFileRecord): QuorvaneFileStub {
  const lastModified = typeof record.lastModified === 'number' ? record.lastModified : 0;
  return {
    id: record.id,
    name: record.name,
    size: record.size,
    type: typeof record.type === 'string' ? record.type : '',
    lastModified,
    quickKey: typeof record.quickKey === 'string' ? record.quickKey : createQuickKey({ name: record.name, size: record.size, lastModified }),
    createdAt: Date.now(),
    thumbnailUrl: typeof record.thumbnail === 'string' ? record.thumbnail : undefined,
    isLeaf: record.isLeaf !== false,
    versionNumber: typeof record.versionNumber === 'number' ? record.versionNumber : 1,
    originalFileId: typeof record.originalFileId === 'string' ? record.originalFileId : record.id,
    parentFileId: typeof record.parentFileId === 'string' ? record.parentFileId : undefined,
    toolHistory: Array.isArray(record.toolHistory) ? record.toolHistory : [],
  };
}

/** The browser database of every file version the user opened or made. */
export class FileStorage {
  constructor(private readonly manager: DatabaseManager = databaseManager) {}

  private db(): Promise<Database> {
    return this.manager.open(DATABASE_CONFIGS.FILES);
  }

  private checkStore(db: Database): void {
    if (!db.objectStoreNames.contains(FILES_STORE)) {
      throw new Error(
        `Object store '${FILES_STORE}' not found. Available stores: ${Array.from(db.objectStoreNames).join(', ')}`,
      );
    }
  }

  async storeQuorvaneFile(file: QuorvaneFile | File, stub: StubFields & { id: FileId }): Promise<void> {
    const db = await this.db();
    this.checkStore(db);
    const record: StoredQuorvaneFileRecord = {
      id: stub.id,
      fileId: stub.id,
      quickKey: createQuickKey(file),
      name: file.name,
      type: file.type,
      size: file.size,
      lastModified: file.lastModified,
      // The file itself: the database copies its bytes without the page reading them.
      data: file,
      thumbnail: stub.thumbnailUrl?.startsWith('data:') ? stub.thumbnailUrl : undefined,
      isLeaf: stub.isLeaf ?? true,
      versionNumber: stub.versionNumber ?? 1,
      originalFileId: stub.originalFileId ?? stub.id,
      parentFileId: stub.parentFileId,
      toolHistory: stub.toolHistory ?? [],
    };
    // add, not put: an id that is already stored fails.
    await db.add(FILES_STORE, record);
  }

  private async getRecord(id: FileId): Promise<StoredQuorvaneFileRecord | undefined> {
    const db = await this.db();
    this.checkStore(db);
    const record: unknown = await db.get(FILES_STORE, id);
    return isUsable(record) ? record : undefined;
  }

  async getQuorvaneFile(id: FileId): Promise<QuorvaneFile | null> {
    const record = await this.getRecord(id);
    if (!record || !isBytes(record.data)) return null;
    const file = new File([record.data], record.name, { type: record.type ?? '', lastModified: record.lastModified });
    return createQuorvaneFile(file, record.id);
  }

  async getQuorvaneFiles(ids: FileId[]): Promise<QuorvaneFile[]> {
    const files = await Promise.all(ids.map((id) => this.getQuorvaneFile(id)));
    return files.filter((file): file is QuorvaneFile => file !== null);
  }

  async getQuorvaneFileStub(id: FileId): Promise<QuorvaneFileStub | null> {
    const record = await this.getRecord(id);
    return record ? toStub(record) : null;
  }

  /** Every usable record, read by cursor so that the bytes of all files are never held at once. */
  async getAllQuorvaneFileStubs(): Promise<QuorvaneFileStub[]> {
    const db = await this.db();
    this.checkStore(db);
    const stubs: QuorvaneFileStub[] = [];
    let cursor = await db.transaction(FILES_STORE).store.openCursor();
    while (cursor) {
      if (isUsable(cursor.value)) stubs.push(toStub(cursor.value));
      cursor = await cursor.continue();
    }
    return stubs;
  }

  async getLeafQuorvaneFileStubs(): Promise<QuorvaneFileStub[]> {
    return (await this.getAllQuorvaneFileStubs()).filter((stub) => stub.isLeaf);
  }

  async deleteQuorvaneFile(id: FileId): Promise<void> {
    const db = await this.db();
    this.checkStore(db);
    await db.delete(FILES_STORE, id);
  }

  private async updateRecord(id: FileId, change: (record: StoredQuorvaneFileRecord) => void, failure: string): Promise<boolean> {
    try {
      const db = await this.db();
      this.checkStore(db);
      const tx = db.transaction(FILES_STORE, 'readwrite');
      const record: unknown = await tx.store.get(id);
      if (!isUsable(record)) {
        await tx.done;
        return false;
      }
      change(record);
      if (isArrayBuffer(record.data)) record.data = new Blob([record.data], { type: typeof record.type === 'string' ? record.type : '' });
      await tx.store.put(record);
      await tx.done;
      return true;
    } catch (error) {
      console.error(failure, errorMessage(error));
      return false;
    }
  }

  updateThumbnail(id: FileId, thumbnail: string): Promise<boolean> {
    return this.updateRecord(id, (record) => (record.thumbnail = thumbnail), 'Failed to update thumbnail:');
  }

  markFileAsProcessed(id: FileId): Promise<boolean> {
    return this.updateRecord(id, (record) => (record.isLeaf = false), 'Failed to mark file as processed:');
  }

  markFileAsLeaf(id: FileId): Promise<boolean> {
    return this.updateRecord(id, (record) => (record.isLeaf = true), 'Failed to mark file as leaf:');
  }

  async clearAll(): Promise<void> {
    const db = await this.db();
    this.checkStore(db);
    await db.clear(FILES_STORE);
  }

  async getStorageStats(): Promise<StorageStats> {
    try {
      const db = await this.db();
      this.checkStore(db);
      let used = 0;
      let fileCount = 0;
      let cursor = await db.transaction(FILES_STORE).store.openCursor();
      while (cursor) {
        fileCount += 1;
        const size = (cursor.value as { size?: unknown }).size;
        if (typeof size === 'number' && Number.isFinite(size)) used += size;
        cursor = await cursor.continue();
      }
      let quota: number | undefined;
      if (typeof navigator !== 'undefined' && navigator.storage?.estimate) {
        quota = (await navigator.storage.estimate()).quota;
      }
      const available = quota === undefined ? 0 : fileCount === 0 ? quota : quota - used;
      return { used, available, fileCount, quota };
    } catch (error) {
      console.warn('Could not get storage stats:', errorMessage(error));
      return { used: 0, available: 0, fileCount: 0 };
    }
  }

  async createBlobUrl(id: FileId): Promise<string | null> {
    try {
      const record = await this.getRecord(id);
      if (!record || !isBytes(record.data)) return null;
      return createSafeObjectUrl(record.data, record.type);
    } catch (error) {
      console.warn(`Failed to create blob URL for ${id}:`, errorMessage(error));
      return null;
    }
  }
}

export const fileStorage = new FileStorage();
