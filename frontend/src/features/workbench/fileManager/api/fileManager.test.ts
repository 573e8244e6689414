// The file manager's rules: deletion sets on small version graphs, history
// chains, the row selection, save names and ZIP downloads, the native open
// dialog and the size limit of drops.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../../test/fakeBridge.ts';
import type { FileId, QuorvaneFileStub, SaveResult } from '../../../files/index.ts';
import { rowDeletionSet } from './deleteSet.ts';
import { downloadFiles, zipTimestamp, type DownloadDeps } from './downloads.ts';
import { MAX_DROP_BYTES, splitDroppedFiles } from './drops.ts';
import { fileManagerReducer, filterFiles, initialFileManagerState, type FileManagerState } from './fileManagerState.ts';
import { historyChain, historyRows } from './history.ts';
import { openFileDialog, pickFiles } from './nativeFileDialog.ts';

function stub(id: string, fields: Partial<QuorvaneFileStub> = {}): QuorvaneFileStub {
  return {
    id,
    name: `${id}.pdf`,
    size: 1,
    type: 'application/pdf',
    lastModified: 0,
    quickKey: `${id}.pdf|1|0`,
    createdAt: 0,
    isLeaf: true,
    versionNumber: 1,
    originalFileId: id,
    toolHistory: [],
    ...fields,
  };
}

/** A chain a1 → a2 → … → a<n>, the last one newest. */
function chain(prefix: string, n: number): QuorvaneFileStub[] {
  return Array.from({ length: n }, (_, i) =>
    stub(`${prefix}${i + 1}`, {
      versionNumber: i + 1,
      originalFileId: `${prefix}1`,
      parentFileId: i === 0 ? undefined : `${prefix}${i}`,
      isLeaf: i === n - 1,
    }),
  );
}

beforeEach(() => {
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe('deleting a row', () => {
  // a1 → a2 → a3 (newest); b1 alone; o1 → o2 where o2 is gone: o1 is a stale orphan of another chain.
  const lone = [...chain('a', 3), stub('b1'), stub('o1', { isLeaf: false })];
  const sibling = [...chain('a', 3), stub('a2b', { versionNumber: 2, originalFileId: 'a1', parentFileId: 'a1' })];
  const staleInChain = [...chain('a', 3), stub('x', { versionNumber: 2, originalFileId: 'a1', parentFileId: 'a1', isLeaf: false })];
  const unzipped = [stub('zip'), stub('e1', { originalFileId: 'zip' }), stub('e2', { originalFileId: 'zip' })];

  it.each<[string, QuorvaneFileStub[], FileId, FileId[]]>([
    ['a lone version-3 chain goes whole', lone, 'a3', ['a1', 'a2', 'a3']],
    ['a live sibling branch keeps the shared first version', sibling, 'a3', ['a2', 'a3']],
    ['the sibling itself goes alone', sibling, 'a2b', ['a2b']],
    ['a stale record of the same chain goes with it', staleInChain, 'a3', ['a1', 'a2', 'a3', 'x']],
    ['an unzipped entry leaves its siblings', unzipped, 'e1', ['e1']],
    ['a first version alone', lone, 'b1', ['b1']],
    ['a row no longer stored is still deleted', lone, 'gone', ['gone']],
  ])('%s', (_name, all, id, expected) => {
    expect(rowDeletionSet(all, id).sort()).toEqual(expected);
  });

  it('never takes a stale record of another chain', () => {
    expect(rowDeletionSet(lone, 'a3')).not.toContain('o1');
    expect(rowDeletionSet(lone, 'b1')).not.toContain('o1');
  });
});

describe('history', () => {
  it('lists the ancestors oldest first, and the rows newest first without the file', () => {
    const all = [...chain('a', 3), stub('b1')];
    expect(historyChain(all, 'a3').map((s) => s.id)).toEqual(['a1', 'a2', 'a3']);
    expect(historyRows(historyChain(all, 'a3'), 'a3').map((s) => s.id)).toEqual(['a2', 'a1']);
  });

  it('ends at a missing parent or a loop, and names a missing file', () => {
    const broken = [stub('c3', { versionNumber: 3, parentFileId: 'c2' })];
    expect(historyChain(broken, 'c3').map((s) => s.id)).toEqual(['c3']);
    const loop = [stub('l1', { parentFileId: 'l2' }), stub('l2', { versionNumber: 2, parentFileId: 'l1' })];
    expect(historyChain(loop, 'l2').map((s) => s.id)).toEqual(['l1', 'l2']);
    expect(() => historyChain(loop, 'nope')).toThrow('No stored file found for nope');
  });
});

describe('selection', () => {
  const rows = ['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'r6'].map((id) => stub(id));
  const active = new Set<FileId>(['r4']);
  const click = (state: FileManagerState, index: number, shiftKey = false) =>
    fileManagerReducer(state, { type: 'click', fileId: rows[index]!.id, index, shiftKey, filtered: rows, activeIds: active });

  it('a shift-click adds the range from the anchor without removing earlier ones, skipping open files', () => {
    let state = click(initialFileManagerState, 0);
    state = click(state, 2);
    state = click(state, 5, true);
    expect(state.selectedFileIds).toEqual(['r0', 'r2', 'r3', 'r5']);
    // Backwards from the same anchor.
    state = click(state, 1, true);
    expect(state.selectedFileIds).toEqual(['r0', 'r2', 'r3', 'r5', 'r1']);
  });

  it('a click toggles; an open file cannot be selected; a shift-click without anchor is a click', () => {
    let state = click(initialFileManagerState, 3, true);
    expect(state.selectedFileIds).toEqual(['r3']);
    state = click(state, 3);
    expect(state.selectedFileIds).toEqual([]);
    expect(click(state, 4)).toBe(state);
  });

  it('"Select All" selects what can be selected, then clears; both drop the anchor', () => {
    let state = click(initialFileManagerState, 1);
    state = fileManagerReducer(state, { type: 'selectAll', filtered: rows, activeIds: active });
    expect(state.selectedFileIds).toEqual(['r0', 'r1', 'r2', 'r3', 'r5', 'r6']);
    expect(state.lastClickedIndex).toBeNull();
    state = fileManagerReducer(state, { type: 'selectAll', filtered: rows, activeIds: active });
    expect(state.selectedFileIds).toEqual([]);
  });

  it('forgetting deleted ids clears them from the selection, the expanded set and every loaded history', () => {
    let state = fileManagerReducer(initialFileManagerState, { type: 'select', fileIds: ['a3', 'b1'] });
    state = fileManagerReducer(state, { type: 'expand', fileId: 'a3', history: chain('a', 3) });
    state = fileManagerReducer(state, { type: 'expand', fileId: 'c3', history: [stub('a2'), stub('c2')] });
    state = fileManagerReducer(state, { type: 'forget', fileIds: ['a1', 'a2', 'a3'] });
    expect(state.selectedFileIds).toEqual(['b1']);
    expect([...state.expandedFileIds]).toEqual(['c3']);
    expect([...state.loadedHistoryFiles.entries()].map(([id, h]) => [id, h.map((s) => s.id)])).toEqual([['c3', ['c2']]]);
  });

  it('the search matches names ignoring case; closing resets source, selection, anchor and search', () => {
    const files = [stub('Report'), stub('scan'), stub('REPORT-2')];
    expect(filterFiles(files, 'report').map((s) => s.id)).toEqual(['Report', 'REPORT-2']);
    expect(filterFiles(files, '  ')).toBe(files);
    let state = fileManagerReducer(click(initialFileManagerState, 1), { type: 'search', term: 'x' });
    state = fileManagerReducer(fileManagerReducer(state, { type: 'source', source: 'local' }), { type: 'reset' });
    expect(state).toMatchObject({ activeSource: 'recent', selectedFileIds: [], lastClickedIndex: null, searchTerm: '' });
  });
});

describe('saving stored files', () => {
  it('timestamps the archive name with the UTC date and time', () => {
    expect(zipTimestamp(new Date(Date.UTC(2025, 0, 2, 3, 4, 5)))).toBe('20250102T030405');
  });

  function deps(stored: Record<string, string>) {
    const saved: { name: string; path: string | null; entries?: string[] }[] = [];
    const value: DownloadDeps = {
      getFile: async (id) => (id in stored ? new File([stored[id]!], `${id}.pdf`) : null),
      createZipFromFiles: async (files, zipName) => ({ zipFile: Object.assign(new File(['zip'], zipName), { entries: files.map((f) => f.name) }) }),
      save: {
        saveToDisk: async (file: File, name: string, path: string | null): Promise<SaveResult> => {
          saved.push({ name, path, entries: (file as File & { entries?: string[] }).entries });
          return { status: 'saved', path: path ?? `/chosen/${name}` };
        },
      },
    };
    return { value, saved };
  }

  it('one record is saved alone, to its own disk path; several as one ZIP of those still stored', async () => {
    const { value, saved } = deps({ a: 'A', b: 'B' });
    await downloadFiles([{ id: 'a', name: 'a.pdf', localFilePath: '/home/u/a.pdf' }], { zipFilename: 'selected.zip' }, value);
    await downloadFiles([{ id: 'b', name: '../../x/b\u0000\u202e.pdf' }], {}, value);
    await downloadFiles(
      [{ id: 'a', name: 'a.pdf' }, { id: 'gone', name: 'gone.pdf' }, { id: 'b', name: '../b.pdf' }],
      { zipFilename: 'selected-files-x.zip' },
      value,
    );
    expect(saved).toEqual([
      { name: 'a.pdf', path: '/home/u/a.pdf', entries: undefined },
      { name: 'b.pdf', path: null, entries: undefined },
      { name: 'selected-files-x.zip', path: null, entries: ['a.pdf', 'b.pdf'] },
    ]);
  });

  it('fails without files, without stored files, and when the save fails', async () => {
    const { value } = deps({});
    await expect(downloadFiles([], {}, value)).rejects.toThrow('No files provided for download');
    await expect(downloadFiles([{ id: 'x', name: 'x.pdf' }, { id: 'y', name: 'y.pdf' }], {}, value)).rejects.toThrow(
      'No valid files found in storage for ZIP download',
    );
    await expect(downloadFiles([{ id: 'x', name: 'x.pdf' }], {}, value)).rejects.toThrow('File "x.pdf" not found in storage');
    const failing = deps({ a: 'A' });
    failing.value.save.saveToDisk = async () => ({ status: 'failed', error: 'disk full' });
    await expect(downloadFiles([{ id: 'a', name: 'a.pdf' }], {}, failing.value)).rejects.toThrow('disk full');
  });
});

describe('native open dialog', () => {
  let bridge: FakeBridge;
  const disk: Record<string, string> = { '/home/u/REPORT.PDF': '%PDF-1', '/home/u/scan.png': 'png', '/home/u/notes.txt': 'x' };
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.handle('plugin:fs|read_file', ({ path }) => {
      const text = disk[path as string];
      if (text === undefined) throw new Error('No such file');
      return new TextEncoder().encode(text);
    });
  });

  it('reads every chosen path, types PDFs in any case, skips what cannot be read and records the paths', async () => {
    bridge.handle('plugin:dialog|open', () => ['/home/u/REPORT.PDF', '/home/u/gone.pdf', '/home/u/scan.png']);
    const mappings = new Map<string, string>();
    const fallback = vi.fn();
    const files = await pickFiles({ fallback, pathMappings: mappings });
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([
      ['REPORT.PDF', 'application/pdf', 6],
      ['scan.png', '', 3],
    ]);
    expect([...mappings.values()]).toEqual(['/home/u/REPORT.PDF', '/home/u/scan.png']);
    expect(fallback).not.toHaveBeenCalled();
    expect(bridge.callsOf('plugin:dialog|open')[0]!.args).toEqual({
      options: {
        multiple: true,
        filters: [{ name: 'Documents', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'gif', 'tiff', 'bmp', 'html', 'zip'] }],
      },
    });
  });

  it('a single choice, a cancel and a dialog that cannot be shown', async () => {
    bridge.handle('plugin:dialog|open', () => '/home/u/notes.txt');
    expect((await openFileDialog({ multiple: false })).map((e) => e.path)).toEqual(['/home/u/notes.txt']);

    bridge.handle('plugin:dialog|open', () => null);
    const fallback = vi.fn();
    expect(await pickFiles({ fallback, pathMappings: new Map() })).toEqual([]);
    expect(fallback).not.toHaveBeenCalled();

    bridge.refuse('plugin:dialog|open');
    expect(await pickFiles({ fallback, pathMappings: new Map() })).toEqual([]);
    expect(fallback).toHaveBeenCalledTimes(1);
  });
});

describe('drops', () => {
  it('refuses files over 2 GiB by name and keeps the rest', () => {
    const files = [
      { name: 'small.pdf', size: 10 },
      { name: 'edge.pdf', size: MAX_DROP_BYTES },
      { name: 'huge.pdf', size: MAX_DROP_BYTES + 1 },
    ];
    expect(splitDroppedFiles(files)).toEqual({ accepted: files.slice(0, 2), refusedNames: ['huge.pdf'] });
  });
});
