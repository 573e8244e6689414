// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { fakeFiles, scriptedSave } from '../../test/fakeFiles.ts';
import { MAX_DROP_BYTES, splitBySize } from './api/drops.ts';
import { isSaveButtonDisabled, saveButtonLabelKey, saveViewerFile, saveWorkbenchFiles } from './api/railSave.ts';
import { autoViewChange, shouldFallBackToViewer, shownView } from './api/views.ts';
import { dropIndex, isClick, moveItem, shortenName, versionLabel } from './api/viewSwitch.ts';
import { windowTitle } from './api/windowTitle.ts';

describe('automatic view on file-count changes', () => {
  it.each([
    [0, 1, 'fileEditor', null, { workbench: 'viewer', activeFileIndex: 0 }],
    [0, 2, 'viewer', null, { workbench: 'fileEditor' }],
    [0, 5, 'pageEditor', null, { workbench: 'fileEditor' }],
    [2, 3, 'viewer', null, { activeFileIndex: 2 }],
    [2, 5, 'viewer', 'compress', { activeFileIndex: 4 }],
    [2, 3, 'fileEditor', null, null],
    [3, 2, 'viewer', null, null],
    [1, 0, 'viewer', null, null],
    [2, 2, 'viewer', null, null],
    [0, 1, 'viewer', 'pdfTextEditor', null],
  ] as const)('%i → %i files in %s (tool %s): %j', (previousCount, count, workbench, selectedTool, change) => {
    expect(autoViewChange({ previousCount, count, workbench, selectedTool })).toEqual(change);
  });
});

describe('which view is shown', () => {
  it.each([
    ['viewer', 0, false, 'landing'],
    ['fileEditor', 0, false, 'landing'],
    ['viewer', 1, false, 'viewer'],
    ['pageEditor', 2, false, 'pageEditor'],
    ['fileEditor', 2, false, 'fileEditor'],
    ['custom:compare', 2, true, 'custom'],
    ['custom:compare', 0, true, 'landing'],
    ['custom:pdfTextEditor', 0, true, 'custom'],
    ['custom:compare', 2, false, 'landing'],
  ] as const)('%s with %i files (custom ready %s) shows %s', (workbench, fileCount, customViewReady, view) => {
    expect(shownView({ workbench, fileCount, customViewReady })).toBe(view);
  });

  it.each([
    ['custom:compare', false, false, true],
    ['custom:compare', false, true, false],
    ['custom:compare', true, false, false],
    ['viewer', false, false, false],
  ] as const)('%s ready %s pending %s falls back: %s', (workbench, customViewReady, navigationPending, falls) => {
    expect(shouldFallBackToViewer({ workbench, customViewReady, navigationPending })).toBe(falls);
  });
});

describe('the rail’s save button', () => {
  it.each([
    ['pageEditor', 3, 0, 'rightRail.exportAll'],
    ['pageEditor', 3, 2, 'rightRail.exportAll'],
    ['viewer', 3, 1, 'save'],
    ['fileEditor', 3, 1, 'fileManager.saveSelected'],
    ['fileEditor', 3, 0, 'rightRail.saveAll'],
    ['custom:compare', 3, 0, 'rightRail.saveAll'],
  ] as const)('in %s with %i files, %i selected: %s', (workbench, _files, selectedCount, key) => {
    expect(saveButtonLabelKey({ workbench, selectedCount })).toBe(key);
  });

  it.each([
    ['viewer', 0, false, false, false],
    ['fileEditor', 0, false, false, true],
    ['pageEditor', 0, false, false, true],
    ['fileEditor', 2, true, false, true],
    ['viewer', 2, true, false, false],
    ['viewer', 2, false, true, true],
    ['fileEditor', 2, false, false, false],
  ] as const)('in %s with %i files, all disabled %s, full-screen %s: disabled %s', (workbench, fileCount, all, full, disabled) => {
    expect(isSaveButtonDisabled({ workbench, fileCount, selectedCount: 0, allButtonsDisabled: all, fullscreenCatalogue: full })).toBe(disabled);
  });

  it('saves the selection (else every file) in turn; a cancel skips to the next; saved records take the path', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const files = fakeFiles();
    const a = files.open('a.pdf', { dirty: true, path: '/d/a.pdf' });
    const b = files.open('b.pdf');
    const c = files.open('c.pdf');
    const gone = files.open('gone.pdf', { gone: true });
    const save = scriptedSave({ status: 'saved', path: '/d/a.pdf' }, { status: 'cancelled' }, { status: 'saved', path: '/x/c.pdf' });
    const outcome = await saveWorkbenchFiles(files, save);
    expect(outcome).toEqual({ saved: 2, failed: [{ name: 'gone.pdf', error: 'The file is no longer open' }] });
    expect(save.saveToDisk.mock.calls.map((call) => [call[1], call[2]])).toEqual([
      ['a.pdf', '/d/a.pdf'],
      ['b.pdf', null],
      ['c.pdf', null],
    ]);
    expect([a, b, c, gone].map((r) => [r.localFilePath, r.isDirty])).toEqual([
      ['/d/a.pdf', false],
      [null, false],
      ['/x/c.pdf', false],
      [null, false],
    ]);
    expect(console.error).toHaveBeenCalledWith('[RightRail] Failed to export file:', 'The file is no longer open');

    files.selection = [b.id];
    await saveWorkbenchFiles(files, scriptedSave({ status: 'failed', error: 'disk full' }));
    expect(b.localFilePath).toBeNull();
  });

  it('in the viewer saves the view’s copy under the first selected file’s name and path', async () => {
    const files = fakeFiles();
    files.open('a.pdf');
    const b = files.open('b.pdf', { path: '/d/b.pdf', dirty: true });
    files.selection = [b.id];
    const save = scriptedSave({ status: 'saved', path: '/d/b.pdf' });
    const copy = vi.fn(async () => new Uint8Array([1, 2, 3]));
    await expect(saveViewerFile(files, save, copy)).resolves.toEqual({ saved: 1, failed: [] });
    const [file, name, path] = save.saveToDisk.mock.calls[0]!;
    expect([file.size, name, path]).toEqual([3, 'b.pdf', '/d/b.pdf']);
    expect(b.isDirty).toBe(false);
  });
});

describe('view switch rules', () => {
  it.each([
    ['short.pdf', 30, 'short.pdf'],
    ['a'.repeat(30), 30, 'a'.repeat(30)],
    ['abcdefghijklmnopqrstuvwxyz0123456789.pdf', 30, 'abcdefghijklmn...123456789.pdf'],
    ['x'.repeat(60) + '.pdf', 50, 'x'.repeat(24) + '...' + 'x'.repeat(19) + '.pdf'],
  ])('shortens %s to %i characters: %s', (name, max, expected) => {
    expect(shortenName(name, max)).toBe(expected);
    expect(shortenName(name, max).length).toBeLessThanOrEqual(max);
  });

  it.each([
    [1, null],
    [2, 'v2'],
    [undefined, null],
  ])('version %s → %s', (version, label) => expect(versionLabel(version)).toBe(label));

  it.each([
    [0, 0, true],
    [3, 3, true],
    [4.9, 0, true],
    [5, 0, false],
    [0, -6, false],
  ])('a press moving %i,%i px is a click: %s', (dx, dy, click) => expect(isClick(dx, dy)).toBe(click));

  // rows 0..3 of 40 px: row i spans [40i, 40i + 40)
  const box = (i: number) => ({ top: 40 * i, bottom: 40 * i + 40 });
  it.each([
    ['row 0 dragged onto row 1, its top above row 1’s middle: below it', 0, 1, 45, 1],
    ['row 0 dragged onto row 2, its top below row 2’s middle: above it', 0, 2, 105, 1],
    ['row 3 dragged onto row 1, its top below the middle: above it', 3, 1, 65, 1],
    ['row 3 dragged onto row 1, its top above the middle: below it', 3, 1, 50, 2],
    ['row 2 dragged onto row 0, top above the middle: below it', 2, 0, 10, 1],
  ])('%s', (_name, from, target, draggedTop, to) => {
    expect(dropIndex(from, target, draggedTop, box(target))).toBe(to);
  });

  it('moves an entry', () => {
    expect(moveItem(['a', 'b', 'c', 'd'], 0, 2)).toEqual(['b', 'c', 'a', 'd']);
    expect(moveItem(['a', 'b', 'c', 'd'], 3, 1)).toEqual(['a', 'd', 'b', 'c']);
  });
});

describe('window title and drops', () => {
  it.each([
    [null, null, 'TevkPDF'],
    ['', null, 'TevkPDF'],
    ['Acme PDF', null, 'Acme PDF'],
    [null, 'Compress', 'Compress - TevkPDF'],
    ['Acme PDF', 'Merge', 'Merge - Acme PDF'],
  ])('app %j, tool %j: %s', (app, tool, title) => expect(windowTitle(app, tool)).toBe(title));

  it('refuses files over 2 GiB by name', () => {
    const sized = (name: string, size: number) => ({ name, size }) as File;
    const { accepted, refused } = splitBySize([sized('a.pdf', 10), sized('big.pdf', MAX_DROP_BYTES + 1), sized('edge.pdf', MAX_DROP_BYTES)]);
    expect(accepted.map((file) => file.name)).toEqual(['a.pdf', 'edge.pdf']);
    expect(refused).toEqual(['big.pdf']);
  });
});
