// @vitest-environment node
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { openDB } from 'idb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createQuorvaneFile } from '../api/quorvaneFile.ts';
import { DATABASE_CONFIGS, DatabaseManager, FILES_DB_NAME } from './databaseManager.ts';
import { FileStorage } from './fileStorage.ts';
import { STORAGE_CACHE_LIMIT, createIndexedDBService } from './indexedDBService.ts';

let factory: IDBFactory;
let manager: DatabaseManager;
let storage: FileStorage;

beforeEach(() => {
  factory = new IDBFactory();
  globalThis.indexedDB = factory;
  manager = new DatabaseManager(() => factory);
  storage = new FileStorage(manager);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

const file = (name: string, text = name) => new File([text], name, { type: 'application/pdf', lastModified: 1000 });
const stub = (id: string) => ({ id, isLeaf: true, versionNumber: 1, originalFileId: id, toolHistory: [] });

/** A database of an older version holding the given raw records. */
async function olderDatabase(version: number, records: object[]) {
  const db = await openDB(FILES_DB_NAME, version, {
    upgrade(database) {
      const store = database.createObjectStore('files', { keyPath: 'id' });
      store.createIndex('name', 'name');
    },
  });
  for (const record of records) await db.put('files', record);
  db.close();
}

const bytes = new TextEncoder().encode('old').buffer;

describe('upgrading the database', () => {
  it('fills the version fields of records from version 2 and leaves complete ones alone', async () => {
    const complete = { id: 'c', name: 'c.pdf', size: 3, data: bytes, isLeaf: false, versionNumber: 2, originalFileId: 'o', parentFileId: 'o', toolHistory: [{ toolId: 'x', timestamp: 1 }] };
    await olderDatabase(2, [{ id: 'a', name: 'a.pdf', size: 3, data: bytes, lastModified: 5 }, complete]);
    const log = vi.spyOn(console, 'log');
    const db = await manager.open(DATABASE_CONFIGS.FILES);
    expect(Array.from(db.transaction('files').store.indexNames).sort()).toEqual(
      ['lastModified', 'name', 'originalFileId', 'parentFileId', 'versionNumber'].sort(),
    );
    expect(await db.get('files', 'a')).toMatchObject({ isLeaf: true, versionNumber: 1, originalFileId: 'a', toolHistory: [] });
    expect(await db.get('files', 'c')).toEqual(complete);
    expect(log).toHaveBeenCalledWith('File history migration completed. Migrated 1 records.');
  });

  it('rewrites nothing when coming from version 3', async () => {
    await olderDatabase(3, [{ id: 'a', name: 'a.pdf', size: 3, data: bytes }]);
    const db = await manager.open(DATABASE_CONFIGS.FILES);
    expect(await db.get('files', 'a')).toEqual({ id: 'a', name: 'a.pdf', size: 3, data: bytes });
    expect(await storage.getLeafQuorvaneFileStubs()).toMatchObject([{ id: 'a', isLeaf: true, versionNumber: 1 }]);
  });
});

describe('the database manager', () => {
  it('shares one open between concurrent callers and opens again after a close', async () => {
    const open = vi.spyOn(factory, 'open');
    const [a, b] = await Promise.all([manager.open(DATABASE_CONFIGS.FILES), manager.open(DATABASE_CONFIGS.FILES)]);
    expect(a).toBe(b);
    expect(open).toHaveBeenCalledTimes(1);
    manager.close(FILES_DB_NAME);
    expect(await manager.open(DATABASE_CONFIGS.FILES)).not.toBe(a);
  });

  it('closes its connection when another page wants a newer version', async () => {
    await manager.open(DATABASE_CONFIGS.FILES);
    const newer = await openDB(FILES_DB_NAME, 4);
    expect(newer.version).toBe(4);
    expect(manager.get(FILES_DB_NAME)).toBeUndefined();
    newer.close();
  });

  it('fails an open without a database and tries again on the next call', async () => {
    let available = false;
    const flaky = new DatabaseManager(() => (available ? factory : undefined));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(flaky.open(DATABASE_CONFIGS.FILES)).rejects.toThrow('IndexedDB is not available');
    available = true;
    await expect(flaky.open(DATABASE_CONFIGS.FILES)).resolves.toBeDefined();
  });

  it('tells the version of a database without creating one', async () => {
    expect(await manager.getDatabaseVersion('absent')).toBeNull();
    expect((await factory.databases()).map((db) => db.name)).not.toContain('absent');
    await manager.open(DATABASE_CONFIGS.FILES);
    expect(await manager.getDatabaseVersion(FILES_DB_NAME)).toBe(3);
  });
});

describe('the file store', () => {
  it('stores a file with its version fields and reads it back as file and record', async () => {
    const original = createQuorvaneFile(file('a.pdf', 'hello'), 'id-a');
    await storage.storeQuorvaneFile(original, { ...stub('id-a'), thumbnailUrl: 'data:image/png;base64,AA==' });
    const back = await storage.getQuorvaneFile('id-a');
    expect([back?.fileId, back?.name, back?.type, back?.lastModified, await back?.text()]).toEqual(['id-a', 'a.pdf', 'application/pdf', 1000, 'hello']);
    const record = await storage.getQuorvaneFileStub('id-a');
    expect(record).toMatchObject({ id: 'id-a', quickKey: 'a.pdf|5|1000', thumbnailUrl: 'data:image/png;base64,AA==', isLeaf: true });
    expect(record).not.toHaveProperty('data');
  });

  it('refuses an id that is already stored', async () => {
    await storage.storeQuorvaneFile(file('a.pdf'), stub('same'));
    await expect(storage.storeQuorvaneFile(file('b.pdf'), stub('same'))).rejects.toThrow();
    expect((await storage.getQuorvaneFileStub('same'))?.name).toBe('a.pdf');
  });

  it('lists only usable records and leaves by their flag', async () => {
    await storage.storeQuorvaneFile(file('leaf.pdf'), stub('leaf'));
    await storage.storeQuorvaneFile(file('old.pdf'), { ...stub('old'), isLeaf: false });
    const db = await manager.open(DATABASE_CONFIGS.FILES);
    await db.put('files', { id: 'no-name', size: 1, data: bytes });
    await db.put('files', { id: 'bad-size', name: 'x.pdf', size: '12', data: bytes });
    await db.put('files', { id: 'no-flag', name: 'n.pdf', size: 3, data: bytes });
    await db.put('files', { id: 'no-bytes', name: 'nb.pdf', size: 3 });
    expect((await storage.getAllQuorvaneFileStubs()).map((s) => s.id).sort()).toEqual(['leaf', 'no-bytes', 'no-flag', 'old']);
    expect((await storage.getLeafQuorvaneFileStubs()).map((s) => s.id).sort()).toEqual(['leaf', 'no-bytes', 'no-flag']);
    expect(await storage.getQuorvaneFile('no-bytes')).toBeNull();
    expect(await storage.getQuorvaneFile('bad-size')).toBeNull();
  });

  it('flips the leaf flag and reports a missing record as false', async () => {
    await storage.storeQuorvaneFile(file('a.pdf'), stub('a'));
    expect(await storage.markFileAsProcessed('a')).toBe(true);
    expect((await storage.getQuorvaneFileStub('a'))?.isLeaf).toBe(false);
    expect(await storage.markFileAsLeaf('a')).toBe(true);
    expect(await storage.markFileAsLeaf('missing')).toBe(false);
    expect(await storage.updateThumbnail('missing', 'data:,')).toBe(false);
  });

  it('keeps the bytes as a Blob and still reads records holding an ArrayBuffer, which take the Blob form when rewritten', async () => {
    await storage.storeQuorvaneFile(createQuorvaneFile(file('new.pdf', 'fresh'), 'new'), stub('new'));
    const db = await manager.open(DATABASE_CONFIGS.FILES);
    expect((await db.get('files', 'new')).data).toBeInstanceOf(Blob);
    // As earlier releases wrote it.
    await db.put('files', { id: 'old', fileId: 'old', quickKey: 'old.pdf|3|7', name: 'old.pdf', type: 'application/pdf', size: 3, lastModified: 7, data: bytes, isLeaf: true, versionNumber: 1, originalFileId: 'old', toolHistory: [] });
    const read = async (id: string) => {
      const back = await storage.getQuorvaneFile(id);
      return [back?.name, back?.type, back?.lastModified, await back?.text()];
    };
    expect(await read('old')).toEqual(['old.pdf', 'application/pdf', 7, 'old']);
    const urls = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    expect(await storage.createBlobUrl('old')).toBe('blob:x');
    expect(await (urls.mock.calls[0]![0] as Blob).text()).toBe('old');
    urls.mockRestore();

    for (const change of [() => storage.markFileAsProcessed('old'), () => storage.updateThumbnail('new', 'data:,'), () => storage.markFileAsProcessed('new')]) {
      expect(await change()).toBe(true);
    }
    expect((await db.get('files', 'old')).data).toBeInstanceOf(Blob);
    expect(await read('old')).toEqual(['old.pdf', 'application/pdf', 7, 'old']);
    expect(await read('new')).toEqual(['new.pdf', 'application/pdf', 1000, 'fresh']);
    expect(await storage.getQuorvaneFileStub('new')).toMatchObject({ isLeaf: false, thumbnailUrl: 'data:,' });
  });

  it('hands out object URLs of markup as opaque bytes', async () => {
    await storage.storeQuorvaneFile(new File(['<script>'], 'page.html', { type: 'text/html' }), stub('h'));
    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    expect(await storage.createBlobUrl('h')).toBe('blob:x');
    expect((created.mock.calls[0]![0] as Blob).type).toBe('application/octet-stream');
  });
});

describe('the storage provider', () => {
  it('keeps the last 50 files loaded and reads an evicted one from the database again', async () => {
    const service = createIndexedDBService(storage, async () => 'data:,thumb');
    for (let i = 0; i <= STORAGE_CACHE_LIMIT; i++) await storage.storeQuorvaneFile(file(`f${i}.pdf`), stub(`f${i}`));
    const read = vi.spyOn(storage, 'getQuorvaneFile');
    for (let i = 0; i <= STORAGE_CACHE_LIMIT; i++) await service.loadFile(`f${i}`);
    expect(read).toHaveBeenCalledTimes(51);
    // f0 was the least recently used when f50 came in.
    await service.loadFile('f50');
    await service.loadFile('f1');
    expect(read).toHaveBeenCalledTimes(51);
    await service.loadFile('f0');
    expect(read).toHaveBeenCalledTimes(52);
  });

  it('saves a file as version 1 with a generated thumbnail', async () => {
    const service = createIndexedDBService(storage, async () => 'data:,thumb');
    const saved = await service.saveFile(file('s.pdf'), 'sid');
    expect(saved).toMatchObject({ id: 'sid', thumbnailUrl: 'data:,thumb', versionNumber: 1, originalFileId: 'sid', isLeaf: true });
  });
});
