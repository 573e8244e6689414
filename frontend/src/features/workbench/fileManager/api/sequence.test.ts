// @vitest-environment node
// A user's session over the real file context and the real (fake-indexeddb)
// store: open files, run a tool, close files from every place that closes,
// delete others from the file manager, restore an old version, unzip an
// archive, relist. After each step nothing the user kept may be gone.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { strToU8, zipSync } from 'fflate';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:,', pageCount: 1, pageRotations: [0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
  formatFileSize: (n: number) => `${n} B`,
}));

import { createChildStub, createQuorvaneFile, FileContextService, type FileId, type QuorvaneFileStub } from '../../../files/index.ts';
import { DatabaseManager, FileStorage } from '../../../files/storage/index.ts';
import { ZipService } from '../../../files/zip/index.ts';
import { createFileEditorActions } from '../../fileEditor/index.ts';
import { historyChain } from './history.ts';
import { loadRecentFiles } from './recentFiles.ts';
import { deleteRow, deleteRows, restoreVersion, unzipStoredArchive } from './storedFileActions.ts';

let storage: FileStorage;
let zip: ZipService;
let context: FileContextService;
let counter = 0;

const pdf = (name: string) => new File([`%PDF-1.4 ${name} ${++counter}`], name, { type: 'application/pdf', lastModified: counter });

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  storage = new FileStorage(new DatabaseManager());
  zip = new ZipService({ storage, thumbnailFor: async () => 'data:,' });
  context = new FileContextService({
    storage,
    zip,
    generateProcessedFile: async () => ({ totalPages: 1, pages: [], lastProcessed: 0 }),
    generateThumbnail: async () => 'data:,',
  });
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

const editor = () =>
  createFileEditorActions({
    files: context,
    save: () => null,
    zip,
    toast: () => {},
    t: (key) => key,
    limit: () => Number.POSITIVE_INFINITY,
    showViewer: () => {},
  });

async function open(...names: string[]): Promise<Record<string, QuorvaneFileStub>> {
  const added = await context.addFiles(names.map(pdf));
  return Object.fromEntries(added.map((file) => [file.name, context.getQuorvaneFileStub(file.fileId)!]));
}

/** A tool run turning one open file into its next version. */
async function runTool(id: FileId, toolId: string): Promise<QuorvaneFileStub> {
  const parent = context.getQuorvaneFileStub(id)!;
  const file = pdf(parent.name);
  const stub = createChildStub(parent, { toolId, timestamp: counter }, file, `v-${++counter}`);
  await context.consumeFiles([id], [createQuorvaneFile(file, stub.id)], [stub]);
  return context.getQuorvaneFileStub(stub.id)!;
}

const recentNames = async () => (await loadRecentFiles(storage)).map((stub) => `${stub.name} v${stub.versionNumber}`).sort();
const storedIds = async () => new Set((await storage.getAllQuorvaneFileStubs()).map((stub) => stub.id));

/** Every listed record can be read back, and every stored record is newest or leads to one. */
async function expectConsistent() {
  const all = await storage.getAllQuorvaneFileStubs();
  for (const stub of all.filter((s) => s.isLeaf)) expect(await storage.getQuorvaneFile(stub.id), stub.name).not.toBeNull();
  for (const stub of all.filter((s) => !s.isLeaf)) {
    expect(all.some((child) => child.parentFileId === stub.id), `${stub.name} v${stub.versionNumber} is stale`).toBe(true);
  }
}

describe('a session over the file manager and the file editor', { timeout: 60000 }, () => {
  it('closing from every place keeps the stored files; deleting takes only what was asked', async () => {
    const opened = await open('a.pdf', 'b.pdf', 'c.pdf', 'd.pdf');
    const a2 = await runTool(opened['a.pdf']!.id, 'compress');
    const a3 = await runTool(a2.id, 'rotate');
    expect(await recentNames()).toEqual(['a.pdf v3', 'b.pdf v1', 'c.pdf v1', 'd.pdf v1']);

    // Closing: the file editor's card, its "Close Selected", the file manager's
    // "Close File" and a view's own close all keep the records.
    editor().closeFile(opened['b.pdf']!.id);
    context.setSelectedFiles([opened['c.pdf']!.id]);
    await editor().closeSelected();
    await context.removeFiles([a3.id]);
    expect(context.getAllFileIds()).toEqual([opened['d.pdf']!.id]);
    expect(await recentNames()).toEqual(['a.pdf v3', 'b.pdf v1', 'c.pdf v1', 'd.pdf v1']);
    await expectConsistent();

    // Deleting another file, one that is still open: only its own record goes.
    await deleteRow(opened['d.pdf']!, storage);
    expect(await recentNames()).toEqual(['a.pdf v3', 'b.pdf v1', 'c.pdf v1']);
    expect(context.getAllFileIds()).toEqual([opened['d.pdf']!.id]);

    // Re-opening from Recent, then deleting two selected rows at once.
    await context.addQuorvaneFileStubs((await loadRecentFiles(storage)).filter((s) => s.name === 'b.pdf'));
    await deleteRows([opened['b.pdf']!, opened['c.pdf']!], storage);
    expect(await recentNames()).toEqual(['a.pdf v3']);
    expect((await storage.getAllQuorvaneFileStubs()).length).toBe(3);
    await expectConsistent();
  });

  it('a restored old version survives deleting the newest one, and keeps its own history', async () => {
    const { 'a.pdf': a1 } = await open('a.pdf');
    const a2 = await runTool(a1!.id, 'compress');
    const a3 = await runTool(a2.id, 'rotate');
    await context.removeFiles([a3.id]);

    const history = historyChain(await storage.getAllQuorvaneFileStubs(), a3.id);
    await restoreVersion(history.find((s) => s.versionNumber === 2)!, storage, context);
    expect(context.getAllFileIds()).toEqual([a2.id]);
    expect(context.getState().ui.selectedFileIds).toEqual([a2.id]);

    await deleteRow(a3, storage);
    expect(await recentNames()).toEqual(['a.pdf v2']);
    expect(await storedIds()).toEqual(new Set([a1!.id, a2.id]));
    await expectConsistent();

    // A tool run on the restored version demotes it as usual.
    const b = await runTool(a2.id, 'split');
    expect(await recentNames()).toEqual(['a.pdf v3']);
    expect(b.parentFileId).toBe(a2.id);
    await expectConsistent();
  });

  it('an archive re-opened from Recent unzips into siblings; deleting one entry leaves the rest', async () => {
    const archive = new File([zipSync({ 'one.pdf': strToU8('%PDF-1 one'), 'two.pdf': strToU8('%PDF-1 two') })], 'parts.zip', {
      type: 'application/zip',
      lastModified: 1,
    });
    const { 'a.pdf': a1 } = await open('a.pdf');
    const a2 = await runTool(a1!.id, 'split');
    // A tool result kept whole: the archive is version 3 of the chain.
    const zipStub = createChildStub(a2, { toolId: 'split', timestamp: 2 }, archive, 'zip-id');
    await context.consumeFiles([a2.id], [createQuorvaneFile(archive, zipStub.id)], [zipStub]);

    await editor().unzipFile(zipStub.id);
    const names = context.getQuorvaneFileStubs().map((stub) => stub.name);
    expect(names).toEqual(['one.pdf', 'two.pdf']);
    const entries = context.getQuorvaneFileStubs();
    expect(entries.every((e) => e.parentFileId === a2.id && e.versionNumber === 3)).toBe(true);
    expect(await recentNames()).toEqual(['one.pdf v3', 'parts.zip v3', 'two.pdf v3']);

    await deleteRow(entries[0]!, storage);
    expect(await recentNames()).toEqual(['parts.zip v3', 'two.pdf v3']);

    // Unzipping the stored archive again from the file manager adds two more siblings.
    expect(await unzipStoredArchive((await loadRecentFiles(storage)).find((s) => s.name === 'parts.zip')!, storage, zip)).toBe(true);
    expect((await recentNames()).length).toBe(4);

    // Deleting the archive row leaves its siblings and their shared history.
    await deleteRow(zipStub, storage);
    expect(await recentNames()).toEqual(['one.pdf v3', 'two.pdf v3', 'two.pdf v3']);
    expect(await storedIds()).toContain(a2.id);
    await expectConsistent();
  });

  it('deleting the last newest version of a chain takes the whole chain', async () => {
    const { 'a.pdf': a1, 'b.pdf': b1 } = await open('a.pdf', 'b.pdf');
    const a3 = await runTool((await runTool(a1!.id, 'x')).id, 'y');
    await deleteRow(a3, storage);
    expect(await storedIds()).toEqual(new Set([b1!.id]));
  });
});
