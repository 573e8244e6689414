// @vitest-environment node
// The file context over a real (fake-indexeddb) store, driven through
// sequences of adds, tool runs, undos, unlocks, unzips and closes, with
// storage failures injected; after every step the version rules must hold.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { strToU8, zipSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:,', pageCount: 1, pageRotations: [0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
}));

import { DatabaseManager, FileStorage } from '../storage/index.ts';
import { ZipService } from '../zip/index.ts';
import { FileContextService } from './fileContextService.ts';
import { createQuorvaneFile } from './quorvaneFile.ts';
import type { FileId, QuorvaneFile, QuorvaneFileStub } from './types.ts';
import { createChildStub } from './versioning.ts';

/** The real store, with failures to inject. */
class FlakyStorage extends FileStorage {
  failStores = 0;
  failDeletes = false;
  override async storeQuorvaneFile(...args: Parameters<FileStorage['storeQuorvaneFile']>) {
    if (this.failStores > 0) {
      this.failStores -= 1;
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    return super.storeQuorvaneFile(...args);
  }
  override async deleteQuorvaneFile(id: FileId) {
    if (this.failDeletes) throw new Error('delete failed');
    return super.deleteQuorvaneFile(id);
  }
}

let storage: FlakyStorage;
let context: FileContextService;
let counter = 0;
/** Ids of open files allowed a disk path: opened from disk, or the one output of one input. */
let pathAllowed: Set<FileId>;

const processed = async (file: File) =>
  file.name.includes('locked')
    ? { totalPages: 1, pages: [], lastProcessed: 0, isEncrypted: true }
    : { totalPages: 1, pages: [{ pageNumber: 1, thumbnail: 'data:,', rotation: 0, splitBefore: false }], lastProcessed: 0 };

function newContext(): FileContextService {
  return new FileContextService({ storage, zip: new ZipService({ storage }), generateProcessedFile: processed, generateThumbnail: async () => 'data:,' });
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  storage = new FlakyStorage(new DatabaseManager());
  context = newContext();
  pathAllowed = new Set();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const pdfFile = (name = `doc${++counter}.pdf`) => new File([`%PDF-1.4 ${name} ${counter}`], name, { type: 'application/pdf', lastModified: counter });

async function add(count = 1, { onDisk = false, name }: { onDisk?: boolean; name?: string } = {}): Promise<QuorvaneFileStub[]> {
  const added = await context.addFiles(Array.from({ length: count }, () => pdfFile(name)));
  const stubs = added.map((file) => context.getQuorvaneFileStub(file.fileId)!);
  if (onDisk) {
    for (const stub of stubs) {
      context.updateQuorvaneFileStub(stub.id, { localFilePath: `/disk/${stub.name}` });
      pathAllowed.add(stub.id);
    }
  }
  return stubs.map((stub) => context.getQuorvaneFileStub(stub.id)!);
}

interface Run {
  inputs: QuorvaneFileStub[];
  inputFiles: QuorvaneFile[];
  outputIds: FileId[];
}

/** A tool run: `count` outputs made from the inputs (each a child of the first input). */
async function consume(inputIds: FileId[], count: number, toolId = 'tool'): Promise<Run> {
  const inputs = inputIds.map((id) => context.getQuorvaneFileStub(id)!);
  const inputFiles = inputIds.map((id) => context.getFile(id)!);
  const parent = inputs[0]!;
  const files: QuorvaneFile[] = [];
  const stubs: QuorvaneFileStub[] = [];
  for (let i = 0; i < count; i++) {
    const file = pdfFile(`${toolId}-${parent.name}-${i}.pdf`);
    const stub = createChildStub(parent, { toolId, timestamp: counter }, file, `out-${++counter}`);
    stubs.push(stub);
    files.push(createQuorvaneFile(file, stub.id));
  }
  const outputIds = await context.consumeFiles(inputIds, files, stubs);
  if (inputIds.length === 1 && count === 1 && pathAllowed.has(inputIds[0]!)) pathAllowed.add(outputIds[0]!);
  return { inputs, inputFiles, outputIds };
}

const undo = (run: Run) => context.undoConsumeFiles(run.inputFiles, run.inputs, run.outputIds);

async function stored(): Promise<QuorvaneFileStub[]> {
  return storage.getAllQuorvaneFileStubs();
}

/** The rules that must hold after every step. */
async function checkInvariants(step: string) {
  const all = await stored();
  const byChain = new Map<string, QuorvaneFileStub[]>();
  for (const stub of all) byChain.set(stub.originalFileId, [...(byChain.get(stub.originalFileId) ?? []), stub]);
  for (const [chain, members] of byChain) {
    expect(members.some((m) => m.isLeaf), `${step}: chain ${chain} has no newest version`).toBe(true);
  }
  for (const stub of all.filter((s) => !s.isLeaf)) {
    expect(all.some((child) => child.parentFileId === stub.id), `${step}: ${stub.name} demoted without a stored child`).toBe(true);
  }
  for (const stub of context.getQuorvaneFileStubs()) {
    if (stub.localFilePath !== undefined) expect(pathAllowed.has(stub.id), `${step}: ${stub.name} carries a disk path`).toBe(true);
  }
  // Reopening: every open file that is stored is listed, or a newer version of it is.
  const leaves = await storage.getLeafQuorvaneFileStubs();
  const storedIds = new Set(all.map((s) => s.id));
  const parentOf = new Map(all.map((s) => [s.id, s.parentFileId]));
  const descendsFrom = (leaf: FileId, ancestor: FileId) => {
    for (let id: FileId | undefined = leaf; id; id = parentOf.get(id)) if (id === ancestor) return true;
    return false;
  };
  for (const open of context.getQuorvaneFileStubs().filter((s) => storedIds.has(s.id))) {
    expect(leaves.some((leaf) => descendsFrom(leaf.id, open.id)), `${step}: reopening loses ${open.name}`).toBe(true);
  }
}

describe('version chains', () => {
  it('1→1 keeps the disk path; the input is demoted once the output is stored', async () => {
    const [a] = await add(1, { onDisk: true });
    await checkInvariants('add');
    const run = await consume([a!.id], 1);
    const out = context.getQuorvaneFileStub(run.outputIds[0]!)!;
    expect(out).toMatchObject({ versionNumber: 2, parentFileId: a!.id, originalFileId: a!.id, localFilePath: '/disk/' + a!.name, isDirty: true });
    expect((await storage.getQuorvaneFileStub(a!.id))?.isLeaf).toBe(false);
    await checkInvariants('consume 1→1');
    await undo(run);
    expect(context.getAllFileIds()).toEqual([a!.id]);
    expect(context.getQuorvaneFileStub(a!.id)).toMatchObject({ isLeaf: true, isDirty: true });
    expect(await storage.getQuorvaneFileStub(run.outputIds[0]!)).toBeNull();
    await checkInvariants('undo');
  });

  it('split and merge outputs start unsaved; only the merged parent is demoted', async () => {
    const [a, b] = await add(2, { onDisk: true });
    const split = await consume([a!.id], 3);
    for (const id of split.outputIds) expect(context.getQuorvaneFileStub(id)?.localFilePath).toBeUndefined();
    await checkInvariants('consume 1→n');
    const merge = await consume([split.outputIds[0]!, b!.id], 1, 'merge');
    expect(context.getQuorvaneFileStub(merge.outputIds[0]!)).not.toHaveProperty('localFilePath');
    expect((await storage.getQuorvaneFileStub(b!.id))?.isLeaf).toBe(true);
    await checkInvariants('consume n→1');
  });

  it('a pinned input stays open beside its output, selected with it', async () => {
    const [a] = await add(1);
    context.setSelectedFiles([a!.id]);
    context.pinFile(context.getFile(a!.id)!);
    const run = await consume([a!.id], 1);
    expect(context.getAllFileIds()).toEqual([run.outputIds[0], a!.id]);
    expect(context.getState().ui.selectedFileIds).toEqual([a!.id, run.outputIds[0]]);
    await checkInvariants('pinned');
  });

  it('a failed store of an output leaves every input newest', async () => {
    const [a] = await add(1);
    storage.failStores = 1;
    const run = await consume([a!.id], 2);
    expect((await storage.getQuorvaneFileStub(a!.id))?.isLeaf).toBe(true);
    expect(context.getAllFileIds()).toEqual([...run.outputIds]);
    await checkInvariants('failed output store');
  });

  it('a failed store on adding keeps the file open', async () => {
    storage.failStores = 1;
    const [a] = await add(1);
    expect(context.getFile(a!.id)).toBeDefined();
    expect(await storage.getQuorvaneFileStub(a!.id)).toBeNull();
    await checkInvariants('failed add store');
  });

  it('a failed delete fails the undo, keeps the files as they were and a newest version in storage', async () => {
    const [a] = await add(1);
    const run = await consume([a!.id], 1);
    storage.failDeletes = true;
    await expect(undo(run)).rejects.toThrow('delete failed');
    expect(context.getAllFileIds()).toEqual(run.outputIds);
    expect(context.getFile(run.outputIds[0]!)).toBeDefined();
    await checkInvariants('failed undo');
  });

  it('an unlock is one more version ending in "removePassword"', async () => {
    const [locked] = await add(1, { name: 'locked.pdf' });
    await context.whenHydrated();
    expect(context.getQuorvaneFileStub(locked!.id)?.processedFile?.isEncrypted).toBe(true);
    const run = await consume([locked!.id], 1, 'removePassword');
    const v2 = await storage.getQuorvaneFileStub(run.outputIds[0]!);
    expect(v2).toMatchObject({ versionNumber: 2, toolHistory: [{ toolId: 'removePassword' }] });
    await checkInvariants('unlock');
  });

  it('unzipped entries are siblings of the archive and stored', async () => {
    const [a] = await add(1);
    const run = await consume([a!.id], 1, 'split');
    const archiveStub = context.getQuorvaneFileStub(run.outputIds[0]!)!;
    const archive = new File([zipSync({ 'one.pdf': strToU8('%PDF-1'), 'two.pdf': strToU8('%PDF-2') }) as BlobPart], 'parts.zip', { type: 'application/zip' });
    const result = await new ZipService({ storage, thumbnailFor: async () => 'data:,' }).extractAndStoreFilesWithHistory(archive, archiveStub);
    expect(result.extractedStubs.map((s) => [s.name, s.versionNumber, s.parentFileId, s.originalFileId])).toEqual([
      ['one.pdf', 2, a!.id, a!.id],
      ['two.pdf', 2, a!.id, a!.id],
    ]);
    await context.addQuorvaneFileStubs(result.extractedStubs);
    await context.removeFiles([archiveStub.id]);
    await context.whenHydrated();
    expect(context.getQuorvaneFileStubs().map((s) => s.name)).toEqual(['one.pdf', 'two.pdf']);
    await checkInvariants('unzip');
  });

  it('removeFiles keeps storage unless asked; then deletes the ancestors only that file kept', async () => {
    const [a, b] = await add(2);
    const v2 = await consume([a!.id], 1);
    const v3 = await consume(v2.outputIds, 1);
    await context.removeFiles(v3.outputIds);
    expect((await stored()).length).toBe(4);
    await checkInvariants('close');
    await context.addQuorvaneFileStubs([(await storage.getQuorvaneFileStub(v3.outputIds[0]!))!]);
    await context.removeFiles(v3.outputIds, true);
    expect((await stored()).map((s) => s.id)).toEqual([b!.id]);
    await checkInvariants('delete');
  });

  it('keeps a branch alive: deleting one newest version leaves the shared ancestor for the other', async () => {
    const [a] = await add(1);
    context.pinFile(context.getFile(a!.id)!);
    const left = await consume([a!.id], 1);
    const right = await consume([a!.id], 1);
    await context.removeFiles(left.outputIds, true);
    expect((await stored()).map((s) => s.id).sort()).toEqual([a!.id, right.outputIds[0]!].sort());
    await checkInvariants('branch delete');
  });

  it('re-opens stored files on a new page and loads their bytes', async () => {
    const [a] = await add(1);
    const run = await consume([a!.id], 1);
    context = newContext();
    const added = await context.addQuorvaneFileStubs(await storage.getLeafQuorvaneFileStubs());
    await context.whenHydrated();
    expect(added.map((s) => s.id)).toEqual(run.outputIds);
    expect(await context.getFile(run.outputIds[0]!)?.text()).toContain('tool-');
    await checkInvariants('reopen');
  });

  it('survives a seeded random walk', async () => {
    let seed = 12345;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const pick = <T,>(items: T[]) => items[Math.floor(random() * items.length)]!;
    const runs: Run[] = [];
    for (let step = 0; step < 60; step++) {
      const open = context.getAllFileIds();
      const move = open.length === 0 ? 0 : Math.floor(random() * 9);
      storage.failStores = random() < 0.1 ? 1 : 0;
      storage.failDeletes = random() < 0.1;
      const label = `step ${step} move ${move}`;
      try {
        if (move === 0) await add(1 + Math.floor(random() * 2), { onDisk: random() < 0.5 });
        else if (move <= 2) runs.push(await consume([pick(open)], 1));
        else if (move === 3) runs.push(await consume([pick(open)], 2));
        else if (move === 4 && open.length >= 2) runs.push(await consume(open.slice(0, 2), 1));
        else if (move === 5 && runs.length > 0) await undo(runs.pop()!).catch(() => {});
        else if (move === 6) await context.removeFiles([pick(open)], random() < 0.5);
        else if (move === 7) context.pinFile(context.getFile(pick(open))!);
        else {
          context = newContext();
          pathAllowed = new Set();
          runs.length = 0;
          await context.addQuorvaneFileStubs(await storage.getLeafQuorvaneFileStubs());
          await context.whenHydrated();
        }
      } finally {
        storage.failStores = 0;
        storage.failDeletes = false;
      }
      await checkInvariants(label);
    }
  });
});
