import { deleteDB, openDB, type IDBPDatabase, type IDBPTransaction } from 'idb';
import { errorMessage } from '../../../lib/bridge/bridge.ts';

export interface IndexConfig {
  name: string;
  keyPath: string;
  unique: boolean;
}

export interface StoreConfig {
  name: string;
  keyPath: string;
  autoIncrement: boolean;
  indexes: IndexConfig[];
}

export interface DatabaseConfig {
  name: string;
  version: number;
  stores: StoreConfig[];
}

export type Database = IDBPDatabase<unknown>;
type UpgradeTransaction = IDBPTransaction<unknown, string[], 'versionchange'>;

/** Migrations run after the stores of a database are in place, keyed by database name. */
export type Migration = (transaction: UpgradeTransaction, oldVersion: number) => Promise<void>;

export const FILES_DB_NAME = 'quorvane-pdf-files';
export const FILES_STORE = 'files';

export const DATABASE_CONFIGS = {
  FILES: {
    name: FILES_DB_NAME,
    version: 3,
    stores: [
      {
        name: FILES_STORE,
        keyPath: 'id',
        autoIncrement: false,
        indexes: ['name', 'lastModified', 'originalFileId', 'parentFileId', 'versionNumber'].map((name) => ({
          name,
          keyPath: name,
          unique: false,
        })),
      },
    ],
  },
} satisfies Record<string, DatabaseConfig>;

/** Fills the version fields of records written before files had histories. */
async function migrateFileHistory(transaction: UpgradeTransaction, oldVersion: number): Promise<void> {
  if (oldVersion >= 3 || !transaction.objectStoreNames.contains(FILES_STORE)) return;
  const store = transaction.objectStore(FILES_STORE);
  let migrated = 0;
  let cursor = await store.openCursor();
  while (cursor) {
    const record = cursor.value as Record<string, unknown> | null;
    if (record && typeof record === 'object') {
      const updates: Record<string, unknown> = {};
      if (record.isLeaf === undefined) updates.isLeaf = true;
      if (record.versionNumber === undefined) updates.versionNumber = 1;
      if (record.originalFileId === undefined) updates.originalFileId = record.id;
      if (!('parentFileId' in record)) updates.parentFileId = undefined;
      if (record.toolHistory === undefined) updates.toolHistory = [];
      if (Object.keys(updates).length > 0) {
        try {
          await cursor.update({ ...record, ...updates });
          migrated += 1;
        } catch (error) {
          console.warn('Failed to migrate record:', errorMessage(error));
        }
      }
    }
    cursor = await cursor.continue();
  }
  console.log(`File history migration completed. Migrated ${migrated} records.`);
}

const MIGRATIONS: Record<string, Migration> = { [FILES_DB_NAME]: migrateFileHistory };

/**
 * One per page: opens databases once, shares an open under way between its
 * callers, and forgets a connection when it closes. A connection that blocks
 * a newer version (another page upgrading) closes at once.
 */
export class DatabaseManager {
  private readonly connections = new Map<string, Database>();
  private readonly pending = new Map<string, Promise<Database>>();

  constructor(private readonly factory: () => IDBFactory | undefined = () => globalThis.indexedDB) {}

  open(config: DatabaseConfig): Promise<Database> {
    const open = this.connections.get(config.name);
    if (open) return Promise.resolve(open);
    const pending = this.pending.get(config.name);
    if (pending) return pending;
    const attempt = this.start(config).finally(() => this.pending.delete(config.name));
    this.pending.set(config.name, attempt);
    return attempt;
  }

  private async start(config: DatabaseConfig): Promise<Database> {
    if (!this.factory()) throw new Error(`Failed to open ${config.name}: IndexedDB is not available`);
    console.log(`Opening IndexedDB: ${config.name} v${config.version}`);
    let db: Database;
    try {
      db = await openDB(config.name, config.version, {
        upgrade: async (database, oldVersion, _newVersion, transaction) => {
          for (const store of config.stores) {
            if (database.objectStoreNames.contains(store.name)) {
              const existing = transaction.objectStore(store.name);
              for (const index of store.indexes) {
                if (!existing.indexNames.contains(index.name)) {
                  existing.createIndex(index.name, index.keyPath, { unique: index.unique });
                  console.log(`Created index '${index.name}' on '${store.name}'`);
                }
              }
            } else {
              const created = database.createObjectStore(store.name, {
                keyPath: store.keyPath,
                autoIncrement: store.autoIncrement,
              });
              for (const index of store.indexes) created.createIndex(index.name, index.keyPath, { unique: index.unique });
              console.log(`Created object store '${store.name}'`);
            }
          }
          await MIGRATIONS[config.name]?.(transaction as unknown as UpgradeTransaction, oldVersion);
        },
        blocking: () => this.close(config.name),
        terminated: () => this.forget(config.name, db),
      });
    } catch (error) {
      console.error(`Failed to open ${config.name}:`, errorMessage(error));
      throw error;
    }
    db.addEventListener('close', () => this.forget(config.name, db));
    this.connections.set(config.name, db);
    return db;
  }

  private forget(name: string, db: Database | undefined): void {
    if (db && this.connections.get(name) === db) this.connections.delete(name);
  }

  get(name: string): Database | undefined {
    return this.connections.get(name);
  }

  close(name: string): void {
    const db = this.connections.get(name);
    this.connections.delete(name);
    db?.close();
  }

  closeAll(): void {
    for (const name of Array.from(this.connections.keys())) this.close(name);
  }

  async deleteDatabase(name: string): Promise<void> {
    this.close(name);
    await deleteDB(name);
    console.log(`Deleted database: ${name}`);
  }

  /** The version of an existing database, without creating or upgrading it; null when absent or unreadable. */
  getDatabaseVersion(name: string): Promise<number | null> {
    const factory = this.factory();
    if (!factory) return Promise.resolve(null);
    return new Promise((resolve) => {
      try {
        const request = factory.open(name);
        request.onupgradeneeded = () => {
          // The database did not exist: abort so that nothing is created.
          request.transaction?.abort();
        };
        request.onsuccess = () => {
          const version = request.result.version;
          request.result.close();
          resolve(version);
        };
        request.onerror = () => resolve(null);
        request.onblocked = () => resolve(null);
      } catch {
        resolve(null);
      }
    });
  }
}

export const databaseManager = new DatabaseManager();
