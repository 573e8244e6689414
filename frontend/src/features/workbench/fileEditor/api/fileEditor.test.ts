// The file editor's rules: the selection limit, card moves, and what a card says.
import { describe, expect, it } from 'vitest';
import { isUnzippable, toolChainText } from '../../fileManager/index.ts';
import { cardMetaLine, diskStateOf, isSupportedName } from './cardInfo.ts';
import { reorderFileIds } from './reorder.ts';
import { UNLIMITED, selectAllFiles, selectionLimit, toggleFileSelection, trimSelection } from './selection.ts';

describe('selection limit', () => {
  it.each<[boolean, unknown, number]>([
    [false, 2, UNLIMITED],
    [true, 2, 2],
    [true, 0, 0],
    [true, -1, UNLIMITED],
    [true, undefined, UNLIMITED],
    [true, Number.NaN, UNLIMITED],
  ])('tool mode %s with maxFiles %s gives %s', (toolMode, maxFiles, limit) => {
    expect(selectionLimit(toolMode, maxFiles)).toBe(limit);
  });

  const ids = ['a', 'b', 'c', 'd'];
  it.each<[string, string[], string, number, string[]]>([
    ['a third file with a limit of 2 drops the first selected', ['b', 'a'], 'c', 2, ['a', 'c']],
    ['a limit of 1 replaces', ['a'], 'b', 1, ['b']],
    ['a selected file is removed', ['a', 'b'], 'a', 2, ['b']],
    ['unlimited appends', ['a', 'b', 'c'], 'd', UNLIMITED, ['a', 'b', 'c', 'd']],
    ['a file not in the list is ignored', ['a'], 'zz', UNLIMITED, ['a']],
  ])('%s', (_name, selected, id, limit, expected) => {
    expect(toggleFileSelection(selected, id, ids, limit)).toEqual(expected);
  });

  it('"Select All" takes the last files in display order; trimming keeps the newest', () => {
    expect(selectAllFiles(ids, 2)).toEqual(['c', 'd']);
    expect(selectAllFiles(ids, UNLIMITED)).toEqual(ids);
    expect(trimSelection(['x', 'y', 'z'], 2)).toEqual(['y', 'z']);
  });
});

describe('reorder', () => {
  const ids = ['a', 'b', 'c', 'd', 'e'];
  it.each<[string, string, string, string[], string[] | null]>([
    ['after a later card', 'b', 'd', [], ['a', 'c', 'd', 'b', 'e']],
    ['before an earlier card', 'd', 'b', [], ['a', 'd', 'b', 'c', 'e']],
    ['one moved id counts as the source alone', 'a', 'c', ['e'], ['b', 'c', 'a', 'd', 'e']],
    ['several move together in their given order', 'b', 'e', ['d', 'b', 'zz'], ['a', 'c', 'e', 'd', 'b']],
    ['a moved target sends them to the end', 'a', 'c', ['a', 'c'], ['b', 'd', 'e', 'a', 'c']],
    ['an unknown source changes nothing', 'zz', 'c', [], null],
    ['an unknown target changes nothing', 'a', 'zz', [], null],
  ])('%s', (_name, source, target, moved, expected) => {
    expect(reorderFileIds(ids, source, target, moved)?.order ?? null).toEqual(expected);
  });
});

describe('card', () => {
  const texts = { extensionFile: (ext: string) => `${ext} file`, pages: (n: number) => (n === 1 ? '1 Page' : `${n} Pages`) };
  const base = { name: 'report.pdf', versionNumber: 2, lastModified: Date.UTC(2025, 0, 3, 12) };

  it.each([
    ['every part', { ...base, processedFile: { totalPages: 5, pages: [], lastProcessed: 0 } }, 'v2 - 03 Jan 2025 - PDF file - 5 Pages'],
    ['one page', { ...base, processedFile: { totalPages: 1, pages: [], lastProcessed: 0 } }, 'v2 - 03 Jan 2025 - PDF file - 1 Page'],
    ['no extension, unknown pages, a date that is none', { ...base, name: 'README', lastModified: Number.NaN }, 'v2'],
  ])('meta line with %s', (_name, stub, expected) => {
    expect(cardMetaLine(stub, 'en-GB', texts)).toBe(expected);
  });

  it('disk state dot: red without a path, yellow with changes, green as on disk', () => {
    expect(diskStateOf({})).toBe('notSaved');
    expect(diskStateOf({ localFilePath: '/a.pdf', isDirty: true })).toBe('unsaved');
    expect(diskStateOf({ localFilePath: '/a.pdf', isDirty: false })).toBe('saved');
  });

  it('tool chain: up to two by name, more as first, count, last', () => {
    const ops = (...ids: string[]) => ids.map((toolId) => ({ toolId, timestamp: 0 }));
    const name = (id: string) => id.toUpperCase();
    expect(toolChainText(ops(), name)).toBe('');
    expect(toolChainText(ops('merge', 'split'), name)).toBe('MERGE → SPLIT');
    expect(toolChainText(ops('a', 'b', 'c', 'd'), name)).toBe('A → +2 → D');
  });

  it('supported by extension in any case; comic-book archives are not unzipped', () => {
    expect(isSupportedName('SCAN.PDF', ['pdf'])).toBe(true);
    expect(isSupportedName('notes.txt', ['pdf'])).toBe(false);
    expect(isUnzippable('pages.zip', true)).toBe(true);
    expect(isUnzippable('comic.CBZ', true)).toBe(false);
    expect(isUnzippable('report.pdf', false)).toBe(false);
  });
});
