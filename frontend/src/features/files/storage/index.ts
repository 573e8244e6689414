// Keeps files across restarts: the browser database of every file version and
// the storage provider with its cache.

export {
  DATABASE_CONFIGS,
  DatabaseManager,
  FILES_DB_NAME,
  FILES_STORE,
  databaseManager,
  type DatabaseConfig,
} from './databaseManager.ts';
export { FileStorage, fileStorage, toStub, type StorageStats, type StoredQuorvaneFileRecord } from './fileStorage.ts';
export { STORAGE_CACHE_LIMIT, createIndexedDBService, type IndexedDBService } from './indexedDBService.ts';
export { IndexedDBProvider, useIndexedDB, useOptionalIndexedDB } from './IndexedDBProvider.tsx';
