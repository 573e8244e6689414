// @vitest-environment node
// Exports built with pdf-lib and read back with pdf-lib; apply over the real
// file context and a (fake-indexeddb) store that can be told to fail.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { unzipSync } from 'fflate';
import { degrees, PDFDocument } from 'pdf-lib';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:,',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:,', pageCount: 1, pageRotations: [0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
}));

import { FileContextService, type SaveResult, type SaveToDiskService } from '../../../files/index.ts';
import { DatabaseManager, FileStorage } from '../../../files/storage/index.ts';
import { ZipService } from '../../../files/zip/index.ts';
import { EditorStore, InsertPageBreaksCommand, RotatePagesCommand } from './commands.ts';
import { renumber } from './documentBuilder.ts';
import { applyPageChanges, exportAllPages, exportSelectedPages, type ExportDeps } from './exportActions.ts';
import { finalRotation, multitoolName, NO_CONCRETE_PAGES, outputName, type ExportPlanInput } from './exportPlan.ts';
import type { ExportSource } from './pdfExport.ts';
import type { EditorPage } from './types.ts';

/** A PDF whose page n is (100 + n) points wide, so pages can be told apart after export. */
async function fixture(pages: number, tag: number, rotations: number[] = []): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([tag + i, 200]);
    if (rotations[i - 1]) page.setRotation(degrees(rotations[i - 1]!));
  }
  return doc.save();
}

interface Read {
  widths: number[];
  rotations: number[];
  producer: string | undefined;
}

async function read(bytes: Uint8Array): Promise<Read> {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const pages = doc.getPages();
  return {
    widths: pages.map((p) => Math.round(p.getMediaBox().width * 100) / 100),
    rotations: pages.map((p) => p.getRotation().angle),
    producer: doc.getProducer(),
  };
}

function pagesOf(fileId: string, count: number, rotations: number[] = []): EditorPage[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `${fileId}-${i + 1}`,
    pageNumber: 0,
    originalFileId: fileId,
    originalPageNumber: i + 1,
    thumbnail: null,
    rotation: rotations[i] ?? 0,
    selected: false,
    splitAfter: false,
  }));
}

/** A save service that keeps what it was given. */
function recordingSave(result: SaveResult = { status: 'saved', path: '/chosen' }) {
  const saved: { file: File; name: string; path: string | null }[] = [];
  const service: SaveToDiskService = {
    async saveToDisk(file, name, path) {
      saved.push({ file, name, path });
      return result;
    },
  };
  return { service, saved };
}

async function sourcesOf(specs: Record<string, { pages: number; tag: number; rotations?: number[]; encrypted?: boolean; name?: string }>) {
  const map = new Map<string, ExportSource>();
  for (const [id, spec] of Object.entries(specs)) {
    map.set(id, {
      file: new File([(await fixture(spec.pages, spec.tag, spec.rotations)) as BlobPart], spec.name ?? `${id}.pdf`),
      name: spec.name ?? `${id}.pdf`,
      encrypted: spec.encrypted,
    });
  }
  return map;
}

function deps(sources: Map<string, ExportSource>, save: SaveToDiskService | null, replace?: ExportDeps['replaceWithNewFiles']): ExportDeps {
  return {
    save,
    source: (id) => sources.get(id),
    replaceWithNewFiles: replace ?? (async () => []),
  };
}

function plan(pages: EditorPage[], extra: Partial<ExportPlanInput> = {}): ExportPlanInput {
  return {
    pages: renumber(pages),
    pendingRotation: new Map(),
    splitPositions: new Set(),
    documentName: 'report.pdf',
    selectedFiles: [{ id: 'a', name: 'report.pdf' }],
    ...extra,
  };
}

beforeEach(() => {
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('export', () => {
  it('splits after page 2 of 5 into a stored ZIP of two parts', async () => {
    const sources = await sourcesOf({ a: { pages: 5, tag: 100 } });
    const { service, saved } = recordingSave();
    const outcome = await exportAllPages(plan(pagesOf('a', 5), { splitPositions: new Set(['a-2', 'a-5']) }), deps(sources, service));
    expect(outcome).toEqual({ status: 'saved', path: '/chosen' });
    expect(saved).toHaveLength(1);
    expect(saved[0]!.name).toBe('report.zip');
    expect(saved[0]!.path).toBeNull();
    const bytes = new Uint8Array(await saved[0]!.file.arrayBuffer());
    // Local file header: compression method 0 (stored).
    expect(bytes[8]! | (bytes[9]! << 8)).toBe(0);
    const entries = unzipSync(bytes);
    expect(Object.keys(entries)).toEqual(['report_part_1.pdf', 'report_part_2.pdf']);
    expect((await read(entries['report_part_1.pdf']!)).widths).toEqual([101, 102]);
    const second = await read(entries['report_part_2.pdf']!);
    expect(second.widths).toEqual([103, 104, 105]);
    expect(second.producer).toBe('TevkPDF');
  });

  it('writes page breaks as empty A4 pages and rotations as final turns', async () => {
    const sources = await sourcesOf({ a: { pages: 3, tag: 100, rotations: [90, 0, 0] } });
    const store = new EditorStore();
    const pages = renumber(pagesOf('a', 3, [90, 0, 0]));
    store.update({ document: { id: 'a', name: 'report.pdf', file: null, pages, totalPages: 3 } });
    new InsertPageBreaksCommand(store, [1, 3]).execute();
    new RotatePagesCommand(store, ['a-1'], 90).execute();
    for (let i = 0; i < 3; i++) new RotatePagesCommand(store, ['a-2'], -90).execute();
    const { service, saved } = recordingSave();
    const state = store.getState();
    await exportAllPages(plan(state.document!.pages, { pendingRotation: state.pendingRotation }), deps(sources, service));
    expect(saved[0]!.name).toBe('report.pdf');
    const result = await read(new Uint8Array(await saved[0]!.file.arrayBuffer()));
    expect(result.widths).toEqual([101, 595.28, 102, 103, 595.28]);
    expect(result.rotations).toEqual([180, 0, 90, 0, 0]);
  });

  it.each([
    [0, 0, 0],
    [90, 90, 180],
    [0, -270, 90],
    [270, 180, 90],
    [-90, 0, 270],
    [0, 720, 0],
  ])('rotation %i with %i added is %i', (rotation, pending, expected) => {
    expect(finalRotation(rotation, pending)).toBe(expected);
  });

  it('exports every selected page of two files in document order as "<first> (merged).pdf", keeping nothing else', async () => {
    const sources = await sourcesOf({ a: { pages: 3, tag: 100 }, b: { pages: 2, tag: 300 } });
    const { service, saved } = recordingSave();
    const input = plan([...pagesOf('a', 3), ...pagesOf('b', 2)], {
      documentName: 'report + other',
      selectedFiles: [
        { id: 'a', name: 'report.pdf' },
        { id: 'b', name: 'other.pdf' },
      ],
      splitPositions: new Set(['a-2']),
    });
    const outcome = await exportSelectedPages(input, ['b-2', 'a-1', 'a-3'], deps(sources, service));
    expect(outcome.status).toBe('saved');
    expect(saved[0]!.name).toBe('report (merged).pdf');
    expect((await read(new Uint8Array(await saved[0]!.file.arrayBuffer()))).widths).toEqual([101, 103, 302]);
    expect(outputName({ documentName: 'x', selectedFiles: [{ id: 'a', name: '' }, { id: 'b', name: 'b.pdf' }] })).toBe('merged-document.pdf');
  });

  it('refuses an encrypted source and fails on missing sources or pages, writing nothing', async () => {
    const sources = await sourcesOf({ a: { pages: 2, tag: 100 }, locked: { pages: 1, tag: 500, encrypted: true } });
    const { service, saved } = recordingSave();
    const encrypted = await exportAllPages(plan([...pagesOf('a', 2), ...pagesOf('locked', 1)]), deps(sources, service));
    expect(encrypted).toMatchObject({ status: 'failed', key: 'pageEditor.exportEncrypted', values: { name: 'locked.pdf', fileId: 'locked' } });

    const beyond = pagesOf('a', 4);
    const gone = pagesOf('missing', 1);
    const failed = await exportAllPages(plan([...beyond, ...gone]), deps(sources, service));
    expect(failed).toMatchObject({ status: 'failed', key: 'pageEditor.exportMissingPages', values: { count: 3 } });

    const corrupt = new Map([['a', { file: new File(['not a pdf'], 'a.pdf'), name: 'a.pdf' }]]);
    expect(await exportAllPages(plan(pagesOf('a', 1)), deps(corrupt, service))).toMatchObject({ status: 'failed', values: { count: 1 } });
    const placeholders = pagesOf('a', 1).map((p) => ({ ...p, isPlaceholder: true }));
    expect(await exportAllPages(plan(placeholders), deps(sources, service))).toEqual({ status: 'skipped', reason: NO_CONCRETE_PAGES });
    expect(saved).toHaveLength(0);
  });

  it('passes on a cancelled and a failed save dialog', async () => {
    const sources = await sourcesOf({ a: { pages: 1, tag: 100 } });
    expect(await exportAllPages(plan(pagesOf('a', 1)), deps(sources, recordingSave({ status: 'cancelled' }).service))).toEqual({
      status: 'cancelled',
    });
    const failed = await exportAllPages(plan(pagesOf('a', 1)), deps(sources, recordingSave({ status: 'failed', error: 'disk full' }).service));
    expect(failed).toMatchObject({ status: 'failed', key: 'pageEditor.exportFailed', values: { message: 'disk full' } });
  });

  it.each([
    ['report.pdf', 'report_multitool.pdf'],
    ['REPORT.PDF', 'REPORT_multitool.PDF'],
    ['a.b.pdf', 'a.b_multitool.pdf'],
    ['noext', 'noext_multitool.pdf'],
  ])('apply names %s as %s', (name, expected) => {
    expect(multitoolName(name)).toBe(expected);
  });
});

/** The real store, with failures to inject. */
class FlakyStorage extends FileStorage {
  failStoresAfter = Infinity;
  override async storeQuorvaneFile(...args: Parameters<FileStorage['storeQuorvaneFile']>) {
    if (this.failStoresAfter <= 0) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    this.failStoresAfter -= 1;
    return super.storeQuorvaneFile(...args);
  }
}

describe('apply', () => {
  let storage: FlakyStorage;
  let context: FileContextService;

  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
    storage = new FlakyStorage(new DatabaseManager());
    context = new FileContextService({
      storage,
      zip: new ZipService({ storage }),
      generateProcessedFile: async () => undefined,
      generateThumbnail: async () => 'data:,',
    });
  });

  async function open(name: string, pages: number, tag: number) {
    const [file] = await context.addFiles([new File([(await fixture(pages, tag)) as BlobPart], name, { type: 'application/pdf' })]);
    return file!.fileId;
  }

  function contextDeps(): ExportDeps {
    return {
      save: null,
      source: (id) => {
        const file = context.getFile(id);
        const stub = context.getQuorvaneFileStub(id);
        return file && stub ? { file, name: stub.name, encrypted: stub.processedFile?.isEncrypted } : undefined;
      },
      replaceWithNewFiles: (inputs, outputs) => context.replaceWithNewFiles(inputs, outputs),
    };
  }

  const storedNames = async () => (await storage.getAllQuorvaneFileStubs()).map((stub) => stub.name).sort();

  it('replaces one file on disk by "<name>_multitool.pdf", which takes its path and is marked changed', async () => {
    const id = await open('report.pdf', 3, 100);
    context.updateQuorvaneFileStub(id, { localFilePath: '/home/u/report.pdf' });
    const pages = pagesOf(id, 3).reverse();
    const outcome = await applyPageChanges(plan(pages), [id], contextDeps());
    expect(outcome.status).toBe('applied');
    const [output] = context.getQuorvaneFileStubs();
    expect(context.getQuorvaneFileStubs()).toHaveLength(1);
    expect(output).toMatchObject({ name: 'report_multitool.pdf', localFilePath: '/home/u/report.pdf', isDirty: true, versionNumber: 1 });
    expect(context.getState().ui.selectedFileIds).toEqual([output!.id]);
    expect(await storedNames()).toEqual(['report_multitool.pdf']);
    expect((await read(new Uint8Array(await context.getFile(output!.id)!.arrayBuffer()))).widths).toEqual([103, 102, 101]);
  });

  it('gives split parts no disk path', async () => {
    const id = await open('report.pdf', 3, 100);
    context.updateQuorvaneFileStub(id, { localFilePath: '/home/u/report.pdf' });
    await applyPageChanges(plan(pagesOf(id, 3), { splitPositions: new Set([`${id}-1`]) }), [id], contextDeps());
    const outputs = context.getQuorvaneFileStubs();
    expect(outputs.map((stub) => stub.name)).toEqual(['report_part_1_multitool.pdf', 'report_part_2_multitool.pdf']);
    expect(outputs.every((stub) => stub.localFilePath === undefined && stub.isDirty === undefined)).toBe(true);
  });

  it('keeps every input when an output cannot be stored, and leaves no output behind', async () => {
    const a = await open('a.pdf', 2, 100);
    const b = await open('b.pdf', 2, 300);
    const before = context.getQuorvaneFileStubs();
    storage.failStoresAfter = 1;
    const input = plan([...pagesOf(a, 2), ...pagesOf(b, 2)], {
      splitPositions: new Set([`${a}-2`]),
      selectedFiles: [
        { id: a, name: 'a.pdf' },
        { id: b, name: 'b.pdf' },
      ],
    });
    const outcome = await applyPageChanges(input, [a, b], contextDeps());
    expect(outcome).toMatchObject({ status: 'failed', key: 'pageEditor.applyFailed' });
    expect(context.getQuorvaneFileStubs()).toEqual(before);
    expect(context.getFile(a)).toBeDefined();
    expect(await storedNames()).toEqual(['a.pdf', 'b.pdf']);
  });

  it('changes nothing when a part cannot be built', async () => {
    const a = await open('a.pdf', 2, 100);
    const outcome = await applyPageChanges(plan(pagesOf(a, 3)), [a], contextDeps());
    expect(outcome).toMatchObject({ status: 'failed', key: 'pageEditor.exportMissingPages' });
    expect(context.getQuorvaneFileStubs().map((stub) => stub.name)).toEqual(['a.pdf']);
    expect(await storedNames()).toEqual(['a.pdf']);
  });
});
