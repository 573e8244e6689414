import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyViewerChanges, discardKeepingAppliedRedactions, looksLikePdf, type ApplyDeps } from './api/applyChanges.ts';
import type { QuarterTurns } from './api/bridgeTypes.ts';
import { PlaceRestorer, type PlaceOps } from './api/restorePlace.ts';

const PDF = new TextEncoder().encode('%PDF-1.7 body').buffer;

function deps(overrides: Partial<ApplyDeps> = {}) {
  const events: string[] = [];
  const store = new Map<string, string>([['f1', 'v1']]);
  let applied = false;
  const base: ApplyDeps = {
    shownFile: { name: 'report.pdf' },
    isPreview: false,
    workbenchFileCount: 1,
    currentFileId: 'f1',
    currentPage: () => 4,
    rotation: () => 1,
    redaction: null,
    redactionsApplied: () => applied,
    setRedactionsApplied: (value) => {
      applied = value;
      events.push(`applied=${value}`);
    },
    exportPdf: async () => {
      events.push('export');
      return PDF;
    },
    putVersionInPlace: async (parentId, file, toolId) => {
      if (!store.has(parentId)) throw new Error('Parent stub not found');
      events.push(`version ${file.name} ${file.type} by ${toolId}`);
      store.set(parentId, 'v2');
      return 'f2';
    },
    remember: (place) => events.push(`remember ${place.page} ${place.rotation} ${place.newFileId}`),
    clearUnsaved: () => events.push('clean'),
  };
  return { deps: { ...base, ...overrides }, events, store, setApplied: (v: boolean) => (applied = v) };
}

describe('applying the viewer changes', () => {
  let log: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });
  afterEach(() => log.mockRestore());

  it('commits pending marks, awaited, before the export, then puts a multiTool version in place', async () => {
    let release!: (ok: boolean) => void;
    const commit = new Promise<boolean>((resolve) => (release = resolve));
    const t = deps({ redaction: { getPendingCount: () => 2, commitAllPending: () => commit } });
    const running = applyViewerChanges(t.deps);
    await Promise.resolve();
    expect(t.events).toEqual(['applied=true']);
    release(true);
    expect(await running).toBe(true);
    expect(t.events).toEqual(['applied=true', 'export', 'version report.pdf application/pdf by multiTool', 'remember 4 1 f2', 'clean', 'applied=false']);
    expect(log).toHaveBeenCalledWith('[Viewer] Committing pending redactions before export');
  });

  it.each([
    ['the commit fails', { redaction: { getPendingCount: () => 1, commitAllPending: async () => false } }, 'Failed to commit pending redactions'],
    ['the commit throws', { redaction: { getPendingCount: () => 1, commitAllPending: async () => Promise.reject(new Error('engine gone')) } }, 'engine gone'],
    ['the export gives nothing', { exportPdf: async () => null }, 'Failed to export PDF'],
    ['there is no current file id', { currentFileId: null }, 'Current file ID not found'],
    ['the record is gone', { currentFileId: 'gone' }, 'Parent stub not found'],
  ] as [string, Partial<ApplyDeps>, string][])('a failure leaves the store as it was: %s', async (_name, overrides, message) => {
    const t = deps(overrides);
    await expect(applyViewerChanges(t.deps)).rejects.toThrow(message);
    expect(t.store.get('f1')).toBe('v1');
    expect(t.events).not.toContain('clean');
  });

  it.each([
    ['a preview file is shown', { isPreview: true }],
    ['nothing is shown', { shownFile: null }],
    ['the workbench has no files', { workbenchFileCount: 0 }],
  ] as [string, Partial<ApplyDeps>][])('nothing happens when %s', async (_name, overrides) => {
    const t = deps(overrides);
    expect(await applyViewerChanges(t.deps)).toBe(false);
    expect(t.events).toEqual([]);
  });

  it('an unknown page is not remembered; the name defaults to document.pdf', async () => {
    const t = deps({ currentPage: () => 0, shownFile: {} });
    await applyViewerChanges(t.deps);
    expect(t.events).toContain('remember null 1 f2');
    expect(t.events).toContain('version document.pdf application/pdf by multiTool');
  });

  it('discarding keeps redactions already applied, without committing pending marks', async () => {
    const t = deps();
    t.setApplied(true);
    const commitAllPending = vi.fn(async () => true);
    expect(
      await discardKeepingAppliedRedactions({ ...t.deps, redaction: { getPendingCount: () => 3, commitAllPending } } as never),
    ).toBe(true);
    expect(commitAllPending).not.toHaveBeenCalled();
    expect(t.events).toEqual(['export', 'version report.pdf application/pdf by multiTool', 'applied=false']);
    t.events.length = 0;
    expect(await discardKeepingAppliedRedactions(t.deps)).toBe(false);
    expect(t.events).toEqual([]);
  });

  it('a filled document must start like a PDF', async () => {
    expect(await looksLikePdf(new Blob([PDF]))).toBe(true);
    expect(await looksLikePdf(new Blob(['{"error":"no"}']))).toBe(false);
  });
});

describe('restoring the place after a reload', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function document(total: number, lands: (asked: number) => number = (asked) => asked) {
    const state = { current: 1, total, rotation: 0 as QuarterTurns, scrolls: [] as number[] };
    const ops: PlaceOps = {
      getCurrentPage: () => state.current,
      getTotalPages: () => state.total,
      scrollToPage: (page) => {
        state.scrolls.push(page);
        state.current = lands(page);
      },
      getRotation: () => state.rotation,
      setRotation: (rotation) => (state.rotation = rotation),
    };
    return { state, ops };
  }

  it('150 ms after the page count changes it scrolls to the page and turns the view back', async () => {
    const restorer = new PlaceRestorer();
    restorer.remember({ page: 7, rotation: 2 });
    const doc = document(12);
    restorer.onPageCount(12, doc.ops);
    await vi.advanceTimersByTimeAsync(149);
    expect(doc.state.scrolls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(doc.state.scrolls).toEqual([7]);
    expect(doc.state.rotation).toBe(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(restorer.pending).toBe(false);
    expect(doc.state.scrolls).toEqual([7]);
  });

  it('a shorter document goes to its last page; a page that does not stick is tried ten times', async () => {
    const restorer = new PlaceRestorer();
    restorer.remember({ page: 30, rotation: 0 });
    const doc = document(5, () => 1);
    restorer.onPageCount(5, doc.ops);
    await vi.advanceTimersByTimeAsync(5000);
    expect(doc.state.scrolls).toEqual(Array(10).fill(5));
    expect(restorer.pending).toBe(false);
  });

  it('the count settling again restarts the wait; nothing remembered does nothing', async () => {
    const restorer = new PlaceRestorer();
    const doc = document(3);
    restorer.onPageCount(3, doc.ops);
    await vi.advanceTimersByTimeAsync(500);
    expect(doc.state.scrolls).toEqual([]);
    restorer.remember({ page: 2, rotation: 0 });
    restorer.onPageCount(0, doc.ops);
    await vi.advanceTimersByTimeAsync(100);
    restorer.onPageCount(3, doc.ops);
    await vi.advanceTimersByTimeAsync(149);
    expect(doc.state.scrolls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(doc.state.scrolls).toEqual([2]);
  });
});
