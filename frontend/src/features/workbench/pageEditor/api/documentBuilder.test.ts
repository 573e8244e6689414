// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildPageDocument, mergeBuiltPages, recordPlaces, visiblePages, type BuildFile } from './documentBuilder.ts';
import { assignColourIndexes, fileColour, fileOrderFromPages, reorderFiles, selectAllFiles, setFileSelected, syncFileOrder } from './fileOrder.ts';
import type { EditorPage, PagePlace } from './types.ts';

function pdf(id: string, pages: number | null, extra: Partial<BuildFile> = {}): BuildFile {
  return {
    id,
    name: `${id}.pdf`,
    ...(pages === null
      ? {}
      : {
          processedFile: {
            totalPages: pages,
            pages: Array.from({ length: pages }, (_, i) => ({ pageNumber: i + 1, thumbnail: i === 0 ? `thumb-${id}` : '', rotation: i === 1 ? 90 : 0 })),
          },
        }),
    ...extra,
  };
}

function files(...list: BuildFile[]): Record<string, BuildFile> {
  return Object.fromEntries(list.map((f) => [f.id, f]));
}

const ids = (pages: readonly EditorPage[] | undefined) => (pages ?? []).map((p) => p.id);

describe('building the document', () => {
  it('lays out the selected files in order, with placeholders for the others and pages inserted after a page', () => {
    const doc = buildPageDocument({
      fileOrder: ['a', 'notes', 'b', 'c', 'd'],
      files: files(pdf('a', 2), { id: 'notes', name: 'notes.txt' }, pdf('b', 2), pdf('c', 1, { insertAfterPageId: 'a-1' }), pdf('d', null)),
      selectedFileIds: ['b', 'a', 'c', 'd'],
    });
    expect(doc).not.toBeNull();
    expect(ids(doc!.pages)).toEqual(['a-1', 'c-1', 'a-2', 'b-1', 'b-2', 'd-loading']);
    expect(doc!.pages.map((p) => p.pageNumber)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(doc!.id).toBe('a-b-c-d');
    expect(doc!.name).toBe('a + b + c + d');
    expect(doc!.pages[2]).toMatchObject({ rotation: 90, originalFileId: 'a', originalPageNumber: 2, thumbnail: null });
    expect(doc!.pages[0]!.thumbnail).toBe('thumb-a');

    const one = buildPageDocument({ fileOrder: ['a', 'b'], files: files(pdf('a', 2), pdf('b', 1)), selectedFileIds: ['b'] });
    expect(ids(one!.pages)).toEqual(['a-placeholder', 'b-1']);
    expect(one!.name).toBe('b.pdf');
    expect(ids(visiblePages(one!.pages, ['b']))).toEqual(['b-1']);
  });

  it('shows as many placeholders as a quick look counted until the primary file has page metadata', () => {
    const input = { fileOrder: ['a'], files: files(pdf('a', null)), selectedFileIds: ['a'] };
    expect(buildPageDocument(input)).toBeNull();
    expect(ids(buildPageDocument({ ...input, primaryPageCount: 3 })!.pages)).toEqual([
      'placeholder-a-page-1',
      'placeholder-a-page-2',
      'placeholder-a-page-3',
    ]);
    expect(buildPageDocument({ ...input, primaryPageCount: 0 })!.totalPages).toBe(1);
    expect(buildPageDocument({ fileOrder: ['x'], files: { x: { id: 'x', name: 'x.png' } }, selectedFileIds: ['x'] })).toBeNull();
    expect(buildPageDocument({ fileOrder: ['u'], files: files({ ...pdf('u', 1), name: 'U.PDF' }), selectedFileIds: [] })!.name).toBe('U.PDF');
  });

  it('keeps the current pages when they have exactly the built ids', () => {
    const input = { fileOrder: ['a'], files: files(pdf('a', 3)), selectedFileIds: ['a'] };
    const built = buildPageDocument(input)!;
    const current = [built.pages[2]!, built.pages[0]!, { ...built.pages[1]!, rotation: 270 }];
    const again = buildPageDocument({ ...input, currentPages: current })!;
    expect(ids(again.pages)).toEqual(['a-3', 'a-1', 'a-2']);
    expect(again.pages[2]!.rotation).toBe(270);
  });
});

describe('keeping edits when the document is built again', () => {
  function build(order: string[], selected: string[], list: BuildFile[]) {
    return buildPageDocument({ fileOrder: order, files: files(...list), selectedFileIds: selected })!.pages;
  }

  it('puts a newly selected file where its placeholder stood and keeps moves and deletions', () => {
    const first = build(['a', 'b'], ['a'], [pdf('a', 3), pdf('b', 2)]);
    expect(ids(first)).toEqual(['a-1', 'a-2', 'a-3', 'b-placeholder']);
    // The user moves a-3 to the front and deletes a-2.
    const edited = [first[2]!, first[0]!, first[3]!];
    const places = new Map<string, PagePlace>();
    recordPlaces(places, edited);
    const second = build(['a', 'b'], ['a', 'b'], [pdf('a', 3), pdf('b', 2)]);
    const merged = mergeBuiltPages(edited, second, first, places);
    expect(ids(merged)).toEqual(['a-3', 'a-1', 'b-1', 'b-2']);
    expect(merged.map((p) => p.pageNumber)).toEqual([1, 2, 3, 4]);
  });

  it('keeps blank pages, drops closed files and places returning pages after their remembered neighbour', () => {
    const first = build(['a', 'b'], ['a', 'b'], [pdf('a', 2), pdf('b', 2)]);
    const blank: EditorPage = { id: 'blank-1-1', pageNumber: 0, originalPageNumber: -1, thumbnail: null, rotation: 0, selected: false, splitAfter: false, isBlankPage: true };
    const edited = [first[0]!, blank, first[2]!, first[1]!, first[3]!];
    const places = new Map<string, PagePlace>();
    recordPlaces(places, edited);
    const withoutB = build(['a'], ['a'], [pdf('a', 2)]);
    const afterClose = mergeBuiltPages(edited, withoutB, first, places);
    expect(ids(afterClose)).toEqual(['a-1', 'blank-1-1', 'a-2']);
    recordPlaces(places, afterClose);
    const back = build(['a', 'b'], ['a', 'b'], [pdf('a', 2), pdf('b', 2)]);
    // b-1 was last seen after blank-1-1 at index 2, b-2 after a-2.
    expect(ids(mergeBuiltPages(afterClose, back, withoutB, places))).toEqual(['a-1', 'blank-1-1', 'b-1', 'a-2', 'b-2']);
  });

  it('keeps an emptied document empty while its files stay, and takes a replaced document whole', () => {
    const first = build(['a'], ['a'], [pdf('a', 2)]);
    const places = new Map<string, PagePlace>();
    recordPlaces(places, first);
    const rebuilt = build(['a'], ['a'], [pdf('a', 2)]);
    expect(mergeBuiltPages([], rebuilt, first, places)).toEqual([]);
    const other = build(['z'], ['z'], [pdf('z', 2)]);
    expect(ids(mergeBuiltPages(first, other, first, places))).toEqual(['z-1', 'z-2']);
  });

  it('puts the pages of a file inserted after a page right after it, wherever that page was moved', () => {
    const first = build(['a'], ['a'], [pdf('a', 3)]);
    const edited = [first[1]!, first[2]!, first[0]!];
    const places = new Map<string, PagePlace>();
    recordPlaces(places, edited);
    const withC = build(['a', 'c'], ['a', 'c'], [pdf('a', 3), pdf('c', 2, { insertAfterPageId: 'a-1' })]);
    expect(ids(withC)).toEqual(['a-1', 'c-1', 'c-2', 'a-2', 'a-3']);
    expect(ids(mergeBuiltPages(edited, withC, first, places))).toEqual(['a-2', 'a-3', 'a-1', 'c-1', 'c-2']);
    // Still loading: its loading card goes after the page, and its pages take that card's place.
    const loading = build(['a', 'c'], ['a', 'c'], [pdf('a', 3), pdf('c', null, { insertAfterPageId: 'a-2' })]);
    const withLoading = mergeBuiltPages(edited, loading, first, places);
    expect(ids(withLoading)).toEqual(['a-2', 'c-loading', 'a-3', 'a-1']);
    recordPlaces(places, withLoading);
    const loaded = build(['a', 'c'], ['a', 'c'], [pdf('a', 3), pdf('c', 2)]);
    expect(ids(mergeBuiltPages(withLoading, loaded, loading, places))).toEqual(['a-2', 'c-1', 'c-2', 'a-3', 'a-1']);
  });

  it('replaces the quick-look placeholders by the pages once metadata arrives', () => {
    const placeholders = buildPageDocument({ fileOrder: ['a'], files: files(pdf('a', null)), selectedFileIds: ['a'], primaryPageCount: 3 })!.pages;
    const places = new Map<string, PagePlace>();
    recordPlaces(places, placeholders);
    const real = build(['a'], ['a'], [pdf('a', 3)]);
    expect(ids(mergeBuiltPages(placeholders, real, placeholders, places))).toEqual(['a-1', 'a-2', 'a-3']);
  });
});

describe('files of the page editor', () => {
  const page = (id: string, fileId?: string): EditorPage => ({
    id,
    pageNumber: 0,
    originalFileId: fileId,
    originalPageNumber: 1,
    thumbnail: null,
    rotation: 0,
    selected: false,
    splitAfter: false,
  });
  const pages = [page('a1', 'a'), page('a2', 'a'), page('b1', 'b'), page('x', undefined), page('c1', 'c'), page('c2', 'c')];

  it.each([
    [0, 2, ['b', 'c', 'a'], ['b1', 'x', 'c1', 'c2', 'a1', 'a2']],
    [0, 1, ['b', 'a', 'c'], ['b1', 'a1', 'a2', 'x', 'c1', 'c2']],
    [2, 0, ['c', 'a', 'b'], ['c1', 'c2', 'a1', 'a2', 'b1', 'x']],
    [2, 1, ['a', 'c', 'b'], ['a1', 'a2', 'c1', 'c2', 'b1', 'x']],
  ])('moving file %i to %i moves its pages as a block', (from, to, order, pageIds) => {
    const result = reorderFiles(['a', 'b', 'c'], from, to, pages);
    expect(result.order).toEqual(order);
    expect(ids(result.pages!)).toEqual(pageIds);
    expect(result.pages!.map((p) => p.pageNumber)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('orders files by their first page, appends opened files and keeps colours while files stay', () => {
    expect(fileOrderFromPages([page('c1', 'c'), page('a1', 'a'), page('c2', 'c')], ['a', 'b', 'c'])).toEqual(['c', 'a', 'b']);
    expect(syncFileOrder(['b', 'a', 'gone'], ['a', 'b', 'new'])).toEqual(['b', 'a', 'new']);
    const first = assignColourIndexes(new Map(), ['a', 'b', 'c']);
    const next = assignColourIndexes(first, ['a', 'c', 'd']);
    expect(Array.from(next)).toEqual([
      ['a', 0],
      ['c', 2],
      ['d', 2],
    ]);
    expect(fileColour(1)).toBe('rgb(16, 185, 129)');
    expect(fileColour(25)).toBe('rgb(59, 130, 246)');
  });

  it('refuses a 21st file and selects only the first 20 of more', () => {
    const twenty = Array.from({ length: 20 }, (_, i) => `f${i}`);
    expect(setFileSelected(twenty, 'f20', true)).toEqual({ selected: twenty, message: 'tooMany' });
    expect(setFileSelected(twenty, 'f3', false).selected).toHaveLength(19);
    expect(selectAllFiles([...twenty, 'f20', 'f21'])).toEqual({ selected: twenty, message: 'firstOnly' });
    expect(selectAllFiles(['a'])).toEqual({ selected: ['a'], message: null });
  });
});
