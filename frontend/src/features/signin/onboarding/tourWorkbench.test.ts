// @vitest-environment node
// The tour puts the user's files aside and back, over the real file context
// and the real (fake-indexeddb) store.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createChildStub, createQuorvaneFile, FileContextService, type QuorvaneFileStub } from '../../files/index.ts';
import { DatabaseManager, FileStorage } from '../../files/storage/index.ts';
import { ZipService } from '../../files/zip/index.ts';
import { WorkbenchSnapshot, waitForElement } from './api/tourWorkbench.ts';

let storage: FileStorage;
let context: FileContextService;
let counter = 0;
const pdf = (name: string) => new File([`%PDF-1.4 ${name} ${++counter}`], name, { type: 'application/pdf', lastModified: counter });

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  storage = new FileStorage(new DatabaseManager());
  context = new FileContextService({
    storage,
    zip: new ZipService({ storage, thumbnailFor: async () => 'data:,' }),
    generateProcessedFile: async () => ({ totalPages: 1, pages: [], lastProcessed: 0 }),
    generateThumbnail: async () => 'data:,',
  });
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

const view = (stub: QuorvaneFileStub) => ({
  id: stub.id,
  name: stub.name,
  versionNumber: stub.versionNumber,
  originalFileId: stub.originalFileId,
  parentFileId: stub.parentFileId,
  toolHistory: stub.toolHistory,
});

describe('the tour borrowing the workbench', () => {
  it('gives back the same records (ids, versions, history) and deletes only its sample', async () => {
    const [report, notes] = await context.addFiles([pdf('report.pdf'), pdf('notes.pdf')]);
    // A second version of the report, with its history.
    const parent = context.getQuorvaneFileStub(report!.fileId)!;
    const next = pdf('report.pdf');
    const child = createChildStub(parent, { toolId: 'compress', timestamp: counter }, next, 'report-v2');
    await context.consumeFiles([report!.fileId], [createQuorvaneFile(next, child.id)], [child]);
    const before = context.getQuorvaneFileStubs().map(view);
    const storedBefore = (await storage.getAllQuorvaneFileStubs()).map((stub) => stub.id).sort();

    const snapshot = new WorkbenchSnapshot();
    await snapshot.save(context);
    // Saving again (effects run twice) must not forget what was put aside.
    await snapshot.save(context);
    expect(context.getQuorvaneFileStubs()).toEqual([]);
    // Closed, not deleted.
    expect((await storage.getAllQuorvaneFileStubs()).map((stub) => stub.id).sort()).toEqual(storedBefore);

    const [sample] = await context.addFiles([pdf('Sample.pdf')]);
    expect(await storage.getQuorvaneFile(sample!.fileId)).not.toBeNull();

    await snapshot.restore(context);
    expect(context.getQuorvaneFileStubs().map(view)).toEqual(before);
    expect(before.map((stub) => stub.id)).toContain('report-v2');
    expect(before.find((stub) => stub.id === 'report-v2')?.toolHistory).toHaveLength(1);
    expect(await storage.getQuorvaneFile(sample!.fileId)).toBeNull();
    expect((await storage.getAllQuorvaneFileStubs()).map((stub) => stub.id).sort()).toEqual(storedBefore);
    // The bytes come back from storage.
    await vi.waitFor(() => expect(context.getFile(notes!.fileId)).toBeDefined());
  });

  it('with nothing open it only removes the sample', async () => {
    const snapshot = new WorkbenchSnapshot();
    await snapshot.save(context);
    const [sample] = await context.addFiles([pdf('Sample.pdf')]);
    await snapshot.restore(context);
    expect(context.getQuorvaneFileStubs()).toEqual([]);
    expect(await storage.getQuorvaneFile(sample!.fileId)).toBeNull();
  });
});

describe('waiting for a tour element', () => {
  it('polls until the element appears, is laid out in the visible variant, or the limit passes, never failing', async () => {
    let now = 0;
    let polls = 0;
    const laidOut = { getClientRects: () => ({ length: 1 }) } as unknown as Element;
    const unlaid = { getClientRects: () => ({ length: 0 }) } as unknown as Element;
    const deps = (appearAt: number, element: Element) => ({
      query: () => (++polls >= appearAt ? element : null),
      sleep: async (ms: number) => {
        now += ms;
      },
      now: () => now,
    });
    expect(await waitForElement('x', { timeoutMs: 5000, intervalMs: 100 }, deps(3, unlaid))).toBe(true);
    expect(now).toBe(200);
    now = 0;
    polls = 0;
    expect(await waitForElement('x', { timeoutMs: 7000, intervalMs: 500, visible: true }, deps(1, unlaid))).toBe(false);
    expect(now).toBe(7000);
    now = 0;
    polls = 0;
    expect(await waitForElement('x', { timeoutMs: 7000, intervalMs: 500, visible: true }, deps(2, laidOut))).toBe(true);
  });
});
