import { PdfActionType, type PdfBookmarkObject, type PdfLinkTarget } from '@embedpdf/models';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { routeViewerKey, WheelZoomAccumulator, type KeyContext } from './api/keyRouting.ts';
import { linkLabel, openExternalLink, targetPageIndex } from './api/links.ts';
import { PermissionFlag, permissionGranted, permissionsState } from './api/permissions.ts';
import { bookmarkTree, filterBookmarks, formatSize, thumbnailOrder } from './api/sidebarRules.ts';
import { fetchSidebarList, SidebarCache, withTimeout } from './api/sidebarCache.ts';
import { predictedPercent, startZoom, startZoomFirstPage, steppedZoom } from './api/zoomRules.ts';
import { documentCacheKey, documentName, fileIdentity, isViewablePdf } from './api/documentIdentity.ts';
import { ViewerRegistry } from './api/viewerRegistry.ts';
import { createViewerActions, createViewerGetters } from './api/viewerActions.ts';
import { attachmentFileName } from './components/AttachmentSidebar.tsx';

describe('zoom', () => {
  it.each([
    [0.2, 1, 0.25],
    [0.45, 1, 0.5],
    [0.5, 1, 0.6],
    [0.9, -1, 0.8],
    [1, 1, 1.2],
    [1.4, -1, 1.2],
    [2, 1, 2.4],
    [3.6, 1, 4],
    [4, 1, 4.8],
    [4.8, 1, 5],
    [5, 1, 5],
    [0.2, -1, 0.2],
    [0.25, -1, 0.2],
  ])('from %s, direction %s, goes to %s', (from, direction, to) => {
    expect(steppedZoom(from, direction as 1 | -1)).toBe(to);
  });

  it.each([
    [140, 1, 168],
    [300, 1, 300],
    [260, 1, 300],
    [140, -1, 117],
    [22, -1, 20],
    [20, -1, 20],
  ])('the bar shows %s%% then %s → %s%%', (percent, direction, shown) => {
    expect(predictedPercent(percent, direction as 1 | -1)).toBe(shown);
  });

  const base = { windowWidth: 1000, windowHeight: 800, spreadMode: 'none' as const };
  it.each([
    ['no page metadata: fit width capped at 1.44', { fitWidth: 1.6, firstPage: null }, 1.44],
    ['no page metadata below the cap', { fitWidth: 1.2, firstPage: null }, 1.2],
    // A4 portrait at fit width 1.6: drawn height 1000 × 1.414 > 800 / 0.7, so 70 % of it shows.
    ['a tall portrait page', { fitWidth: 1.6, firstPage: { width: 595, height: 842 } }, (1.6 * (800 / (1000 * (842 / 595)))) / 0.7],
    ['a landscape page shows whole', { fitWidth: 1.6, firstPage: { width: 842, height: 595 }, windowHeight: 500 }, (1.6 * (500 / (1000 * (595 / 842)))) / 1],
    ['a short portrait page stays at fit width', { fitWidth: 1.6, firstPage: { width: 600, height: 650 } }, 1.6],
    ['dual pages halve the width', { fitWidth: 0.8, firstPage: { width: 595, height: 842 }, spreadMode: 'odd' as const }, 0.8],
    ['exactly 1 does nothing', { fitWidth: 1, firstPage: null }, null],
    ['no window size does nothing', { fitWidth: 1.3, firstPage: null, windowWidth: 0 }, null],
  ])('start zoom: %s', (_name, input, expected) => {
    const zoom = startZoom({ ...base, ...input });
    if (expected === null) expect(zoom).toBeNull();
    else expect(zoom).toBeCloseTo(expected, 6);
  });

  // The file's page metadata is made in the background; until it is there the
  // engine's page 1 stands in, so that the page opens at the same zoom either way.
  const engine = { size: { width: 595, height: 842 } };
  it.each([
    ['the metadata when there', { width: 600, height: 800 }, true, engine, { width: 600, height: 800 }],
    ['the metadata even without sizes (no stand-in)', {}, true, engine, {}],
    ['the engine\'s page 1 while the metadata is not there', null, true, engine, { width: 595, height: 842 }],
    ['nothing when another file is shown', null, false, engine, null],
    ['nothing before the engine knows the page', null, true, null, null],
  ])('start zoom page: %s', (_name, metadata, shownIsFirst, enginePage, expected) => {
    expect(startZoomFirstPage(metadata, shownIsFirst, enginePage)).toEqual(expected);
  });
});

describe('permissions', () => {
  it.each([
    [0, PermissionFlag.Print, true],
    [3900, PermissionFlag.FillForms, true],
    [PermissionFlag.Print | PermissionFlag.CopyContents, PermissionFlag.CopyContents, true],
    [PermissionFlag.CopyContents, PermissionFlag.Print, false],
    [-3904 & ~PermissionFlag.Print, PermissionFlag.Print, false],
    [PermissionFlag.PrintHighQuality, PermissionFlag.Print, false],
  ])('word %s, flag %s → %s', (word, flag, granted) => {
    expect(permissionGranted(word, flag)).toBe(granted);
  });

  it('the defaults grant everything', () => {
    const state = permissionsState();
    expect(state).toMatchObject({ isEncrypted: false, isOwnerUnlocked: false, permissions: 3900, canPrint: true, canFillForms: true });
  });
});

describe('keys', () => {
  const over: KeyContext = { pointerOverViewer: true, focusInTextField: false, searchOpen: false };
  const away: KeyContext = { pointerOverViewer: false, focusInTextField: false, searchOpen: false };
  const inField: KeyContext = { pointerOverViewer: true, focusInTextField: true, searchOpen: true };
  const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}) => ({
    key: k,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
  });
  it.each([
    ['Ctrl+P away from the viewer prints', key('p', { ctrl: true }), away, 'print'],
    ['Cmd+P prints', key('p', { meta: true }), over, 'print'],
    ['Ctrl+P in a text field does nothing', key('p', { ctrl: true }), inField, null],
    ['Ctrl+R rotates forward anywhere', key('r', { ctrl: true }), away, 'rotateForward'],
    ['Ctrl+Shift+R rotates backward', key('R', { ctrl: true, shift: true }), over, 'rotateBackward'],
    ['Ctrl+R in a text field does nothing', key('r', { ctrl: true }), inField, null],
    ['Ctrl+F away from the viewer does nothing', key('f', { ctrl: true }), away, null],
    ['Ctrl+F over the viewer searches', key('f', { ctrl: true }), over, 'search'],
    ['Ctrl+F over the viewer with the focus in a field still searches', key('f', { ctrl: true }), inField, 'search'],
    ['Ctrl+= zooms in', key('=', { ctrl: true }), over, 'zoomIn'],
    ['Ctrl++ zooms in', key('+', { ctrl: true, shift: true }), over, 'zoomIn'],
    ['Ctrl+_ zooms out', key('_', { ctrl: true, shift: true }), over, 'zoomOut'],
    ['Ctrl+0 fits the width', key('0', { ctrl: true }), over, 'fitWidth'],
    ['Ctrl+A is swallowed', key('a', { ctrl: true }), over, 'swallow'],
    ['Ctrl+S applies', key('s', { ctrl: true }), over, 'apply'],
    ['Ctrl+Shift+S is not the viewer\'s', key('S', { ctrl: true, shift: true }), over, null],
    ['Ctrl+Z undoes', key('z', { ctrl: true }), over, 'undo'],
    ['Ctrl+Shift+Z redoes', key('Z', { ctrl: true, shift: true }), over, 'redo'],
    ['Ctrl+Y redoes', key('y', { ctrl: true }), over, 'redo'],
    ['Home goes to the first page', key('Home'), over, 'firstPage'],
    ['PageDown goes on', key('PageDown'), over, 'nextPage'],
    ['End away from the viewer does nothing', key('End'), away, null],
    ['Escape closes an open search', key('Escape'), { ...over, searchOpen: true }, 'closeSearch'],
    ['Escape without a search does nothing', key('Escape'), over, null],
  ])('%s', (_name, input, context, action) => {
    expect(routeViewerKey(input, context)).toBe(action);
  });

  it('wheel deltas are summed to ±10, then start again', () => {
    const wheel = new WheelZoomAccumulator();
    expect([-4, -4, -4, -4, 3, 3, 3, 3, 100, -9].map((d) => wheel.add(d))).toEqual([
      null,
      null,
      'zoomIn',
      null,
      null,
      null,
      null,
      null,
      'zoomOut',
      null,
    ]);
  });
});

describe('links', () => {
  const uri = (u: string): PdfLinkTarget => ({ type: 'action', action: { type: PdfActionType.URI, uri: u } });
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => warn.mockRestore());

  it.each([
    ['https://example.org/a?b', true, 'https:'],
    ['http://example.org', true, 'http:'],
    ['mailto:someone@example.org', true, 'mailto:'],
    ['file:///etc/passwd', false, 'file:'],
    ['javascript:alert(1)', false, 'javascript:'],
    ['data:text/html,<b>x</b>', false, 'data:'],
    ['app://localhost/index.html', false, 'app:'],
    ['relative/page.html', false, 'app:'],
    ['JAVASCRIPT:alert(1)', false, 'javascript:'],
  ])('%s → opened %s', (address, opened, protocol) => {
    const open = vi.fn();
    const outcome = openExternalLink(address, 'noopener,noreferrer', { base: 'app://localhost/viewer', open });
    expect(outcome.opened).toBe(opened);
    if (opened) expect(open).toHaveBeenCalledWith(expect.any(String), '_blank', 'noopener,noreferrer');
    else {
      expect(open).not.toHaveBeenCalled();
      expect(warn).toHaveBeenCalledWith('[LinkLayer] Blocked unsafe URL protocol:', protocol);
    }
  });

  it.each([
    [uri('https://example.org/'), { kind: 'uri', text: 'example.org' }],
    [uri('https://example.org/docs/x'), { kind: 'uri', text: 'example.org/docs/x' }],
    [uri('https://example.org/a-very-long-path/that/goes/on/and/on'), { kind: 'uri', text: 'example.org/a-very-long-path/th…' }],
    [{ type: 'destination', destination: { pageIndex: 4, zoom: { mode: 0 }, view: [] } }, { kind: 'page', page: 5 }],
    [{ type: 'action', action: { type: PdfActionType.LaunchAppOrOpenFile, path: '/bin/sh' } }, { kind: 'other' }],
  ] as [PdfLinkTarget, unknown][])('label %#', (target, label) => {
    expect(linkLabel(target)).toEqual(label);
  });

  it('a remote go-to with a destination has a page', () => {
    expect(targetPageIndex({ type: 'action', action: { type: PdfActionType.RemoteGoto, destination: { pageIndex: 2 } } } as PdfLinkTarget)).toBe(2);
  });
});

describe('sidebars', () => {
  it.each([
    [1, 10, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    [6, 10, [6, 3, 4, 5, 7, 8, 9, 1, 2, 10]],
    [10, 3, [3, 1, 2]],
    [1, 0, []],
  ])('thumbnails from page %s of %s', (current, total, order) => {
    expect(thumbnailOrder(current, total)).toEqual(order);
  });

  const b = (title: string, children: PdfBookmarkObject[] = []): PdfBookmarkObject => ({ title, children });
  const tree = bookmarkTree([b('Intro', [b('Scope'), b('Terms')]), b('Methods', [b('Sampling', [b('Bias')]), b('Analysis')]), b('Results')]);
  it('ids follow the tree', () => {
    expect(tree[1]!.children[0]!.children[0]!.id).toBe('root-1-0-0');
  });
  it.each([
    ['', ['Intro', 'Methods', 'Results']],
    ['  BIAS ', ['Methods']],
    ['intro', ['Intro']],
    ['zzz', []],
  ])('bookmark search %j', (text, titles) => {
    expect(filterBookmarks(tree, text).map((n) => n.bookmark.title)).toEqual(titles);
  });
  it('a node kept for a child keeps only matching children; one matching itself keeps all', () => {
    expect(filterBookmarks(tree, 'bias')[0]!.children.map((n) => n.bookmark.title)).toEqual(['Sampling']);
    expect(filterBookmarks(tree, 'intro')[0]!.children).toHaveLength(2);
  });

  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048576 * 2.25, '2.3 MB'],
    [1073741824 * 3, '3 GB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ['../../.bashrc', '.bashrc'],
    ['/etc/passwd', 'passwd'],
    ['C:\\Windows\\evil.exe', 'evil.exe'],
    ['bad\u0000\u0007name.txt', 'badname.txt'],
    ['', 'attachment'],
    [null, 'attachment'],
    ['..', 'attachment'],
  ])('attachment %j is saved as %j', (name, safe) => {
    expect(attachmentFileName(name)).toBe(safe);
  });
});

describe('sidebar fetches', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['the document opens on the third try', ['Document not open', 'document is not yet open', null], 'success', 3],
    ['another error fails at once', ['Broken outline'], 'error', 1],
    ['ten tries at most', Array(12).fill('Document not open'), 'error', 10],
  ])('%s', async (_name, answers, status, calls) => {
    const cache = new SidebarCache<string>();
    let n = 0;
    const fetch = vi.fn(async () => {
      const answer = answers[n++];
      if (answer) throw new Error(answer);
      return ['one'];
    });
    const onSuccess = vi.fn();
    const onError = vi.fn();
    const done = fetchSidebarList({ cache, key: 'k', fetch, isCurrent: () => true, onSuccess, onError, fallbackMessage: 'Failed to load bookmarks' });
    await vi.runAllTimersAsync();
    await done;
    expect(cache.get('k')?.status).toBe(status);
    expect(fetch).toHaveBeenCalledTimes(calls);
    expect((status === 'success' ? onSuccess : onError).mock.calls).toHaveLength(1);
  });

  it('a fetch for a document no longer shown only fills the cache', async () => {
    const cache = new SidebarCache<string>();
    const onSuccess = vi.fn();
    await fetchSidebarList({ cache, key: 'old', fetch: async () => ['x'], isCurrent: () => false, onSuccess, onError: vi.fn(), fallbackMessage: 'F' });
    expect(cache.get('old')?.items).toEqual(['x']);
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it('an attachment list that never answers times out after 10 seconds', async () => {
    const never = new Promise<string[]>(() => undefined);
    const raced = withTimeout(never, 10_000, 'Attachment fetch timeout after 10 seconds');
    const caught = raced.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void caught.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await caught).toBe('Attachment fetch timeout after 10 seconds');
  });

  it('entries of files no longer open are dropped', () => {
    const cache = new SidebarCache<string>();
    for (const key of ['a', 'b', 'preview-x']) cache.set(key, { status: 'success', items: [], error: null, lastFetched: 1 });
    cache.prune('preview-x', ['a']);
    expect(cache.keys().sort()).toEqual(['a', 'preview-x']);
  });
});

describe('document identity', () => {
  const file = (name: string, extra: object = {}) => Object.assign(new File(['x'], name, { lastModified: 7 }), extra);
  it.each([
    [file('a.pdf', { fileId: 'id1' }), 'quorvane-id1'],
    [file('a.pdf'), 'file-a.pdf-1-7'],
    [new Blob(['abc']), 'blob-3'],
    [null, 'no-file'],
  ])('identity %#', (f, text) => {
    expect(fileIdentity(f)).toBe(text);
  });
  it('cache keys', () => {
    expect(documentCacheKey({ file: file('a.pdf', { fileId: 'id1' }) })).toBe('id1');
    expect(documentCacheKey({ file: file('a.pdf', { fileId: 'id1' }), isPreview: true })).toBe('preview-a.pdf-1-7');
    expect(documentCacheKey({ url: 'blob:x' })).toBe('blob:x');
  });
  it('names and types', () => {
    expect(documentName(null, null, 'https://x.org/files/Report%201.pdf?download=1')).toBe('Report 1.pdf');
    expect(documentName(null, null, null)).toBe('document.pdf');
    expect(isViewablePdf({ name: 'SCAN.PDF', type: '' })).toBe(true);
    expect(isViewablePdf({ name: 'notes.txt', type: 'text/plain' })).toBe(false);
  });
});

describe('the viewer registry', () => {
  it('getters fall back to their defaults and actions do nothing without bridges', async () => {
    const registry = new ViewerRegistry();
    const get = createViewerGetters(registry);
    const act = createViewerActions(registry);
    expect(get.getScrollState()).toEqual({ currentPage: 1, totalPages: 0 });
    expect(get.getZoomState()).toEqual({ currentZoom: 1.4, zoomPercent: 140 });
    expect(get.getSearchState()).toEqual({ results: null, activeIndex: 0 });
    expect(get.hasPermission(PermissionFlag.Print)).toBe(true);
    expect(get.hasBookmarkSupport()).toBe(false);
    act.scrollActions.scrollToLastPage();
    expect(await act.exportActions.saveAsCopy()).toBeNull();
    expect(await act.selectionActions.getSelectedText()).toBe('');
  });

  it('a throwing callback is logged and the others still run; spread passes dual for any mode but none', () => {
    const registry = new ViewerRegistry();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: unknown[] = [];
    registry.registerImmediateSpreadUpdate(() => {
      throw new Error('boom');
    });
    const off = registry.registerImmediateSpreadUpdate((mode, dual) => seen.push([mode, dual]));
    registry.triggerImmediateSpreadUpdate('odd');
    registry.triggerImmediateSpreadUpdate('none');
    off();
    registry.triggerImmediateSpreadUpdate('even');
    expect(seen).toEqual([
      ['odd', true],
      ['none', false],
    ]);
    expect(error).toHaveBeenCalledWith('Immediate callback error:', expect.any(Error));
    error.mockRestore();
  });

  it('scrolling to the last page needs a page count; a framework exception is swallowed', () => {
    const registry = new ViewerRegistry();
    const scrollToPage = vi.fn();
    const api = { scrollToPage, scrollToNextPage: vi.fn(), scrollToPreviousPage: vi.fn() };
    registry.registerBridge('scroll', { state: { currentPage: 1, totalPages: 0 }, api });
    const act = createViewerActions(registry);
    act.scrollActions.scrollToLastPage();
    expect(scrollToPage).not.toHaveBeenCalled();
    registry.registerBridge('scroll', { state: { currentPage: 1, totalPages: 9 }, api });
    act.scrollActions.scrollToLastPage();
    expect(scrollToPage).toHaveBeenCalledWith(9);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    scrollToPage.mockImplementation(() => {
      throw new Error('No active document');
    });
    expect(() => act.scrollActions.scrollToPage(3)).not.toThrow();
    warn.mockRestore();
  });
});
