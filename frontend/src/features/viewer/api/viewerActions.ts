// The viewer context's getters and action groups over the bridge registry:
// each getter falls back to fixed defaults while its bridge is absent, each
// action does nothing then, and no exception of the framework escapes.

import type { PdfAttachmentObject, PdfBookmarkObject, SearchResult } from '@embedpdf/models';
import type {
  BridgeKey,
  BridgeSlots,
  DocumentPermissionsState,
  FormattedSelectionPart,
  QuarterTurns,
  ScrollBehaviourName,
  SpreadModeName,
  ZoomAnchor,
  ZoomRequestLevel,
} from './bridgeTypes.ts';
import { DEFAULT_PERMISSIONS, permissionGranted } from './permissions.ts';
import type { ViewerRegistry } from './viewerRegistry.ts';

function quietly(action: () => void): void {
  try {
    action();
  } catch (error) {
    console.warn('[Viewer] Bridge call failed:', error);
  }
}

export function createViewerGetters(registry: ViewerRegistry) {
  const state = <K extends BridgeKey>(key: K): BridgeSlots[K]['state'] | null => registry.getBridge(key)?.state ?? null;
  return {
    getScrollState: () => state('scroll') ?? { currentPage: 1, totalPages: 0 },
    getZoomState: () => state('zoom') ?? { currentZoom: 1.4, zoomPercent: 140 },
    getPanState: () => state('pan') ?? { isPanning: false },
    getSelectionState: () => state('selection') ?? { hasSelection: false },
    getSpreadState: (): { spreadMode: SpreadModeName; isDualPage: boolean } => state('spread') ?? { spreadMode: 'none', isDualPage: false },
    getRotationState: (): { rotation: QuarterTurns } => state('rotation') ?? { rotation: 0 },
    getSearchState: (): { results: SearchResult[] | null; activeIndex: number } => state('search') ?? { results: null, activeIndex: 0 },
    getThumbnailAPI: () => registry.getBridge('thumbnail')?.api ?? null,
    getExportState: () => state('export') ?? { canExport: false },
    getBookmarkState: (): { bookmarks: PdfBookmarkObject[] | null; isLoading: boolean; error: string | null } =>
      state('bookmark') ?? { bookmarks: null, isLoading: false, error: null },
    hasBookmarkSupport: () => registry.getBridge('bookmark') !== null,
    getAttachmentState: (): { attachments: PdfAttachmentObject[] | null; isLoading: boolean; error: string | null } =>
      state('attachment') ?? { attachments: null, isLoading: false, error: null },
    hasAttachmentSupport: () => registry.getBridge('attachment') !== null,
    getDocumentPermissions: (): DocumentPermissionsState => state('permissions') ?? DEFAULT_PERMISSIONS,
    hasPermission: (flag: number): boolean => {
      const permissions = registry.getBridge('permissions');
      if (!permissions) return true;
      try {
        return permissions.api.hasPermission(flag);
      } catch {
        return permissionGranted(permissions.state.permissions, flag);
      }
    },
  };
}

export function createViewerActions(registry: ViewerRegistry) {
  const api = <K extends BridgeKey>(key: K): BridgeSlots[K]['api'] | null => registry.getBridge(key)?.api ?? null;
  const scrollState = () => registry.getBridge('scroll')?.state ?? { currentPage: 1, totalPages: 0 };

  const scrollActions = {
    scrollToPage: (page: number, behavior: ScrollBehaviourName = 'smooth') =>
      quietly(() => api('scroll')?.scrollToPage(page, behavior)),
    scrollToFirstPage: () => quietly(() => api('scroll')?.scrollToPage(1)),
    scrollToPreviousPage: () => quietly(() => api('scroll')?.scrollToPreviousPage()),
    scrollToNextPage: () => quietly(() => api('scroll')?.scrollToNextPage()),
    scrollToLastPage: () =>
      quietly(() => {
        const { totalPages } = scrollState();
        if (totalPages > 0) api('scroll')?.scrollToPage(totalPages);
      }),
  };

  const zoomActions = {
    zoomIn: () => quietly(() => api('zoom')?.zoomIn()),
    zoomOut: () => quietly(() => api('zoom')?.zoomOut()),
    toggleMarqueeZoom: () => quietly(() => api('zoom')?.toggleMarqueeZoom()),
    requestZoom: (level: ZoomRequestLevel, anchor?: ZoomAnchor) => quietly(() => api('zoom')?.requestZoom(level, anchor)),
  };

  const panActions = {
    enablePan: () => quietly(() => api('pan')?.enablePan()),
    disablePan: () => quietly(() => api('pan')?.disablePan()),
    togglePan: () => quietly(() => api('pan')?.togglePan()),
  };

  const selectionActions = {
    copyToClipboard: () => quietly(() => api('selection')?.copyToClipboard()),
    getSelectedText: async (): Promise<string> => {
      try {
        return (await api('selection')?.getSelectedText()) ?? '';
      } catch {
        return '';
      }
    },
    getFormattedSelection: (): FormattedSelectionPart[] => {
      try {
        return api('selection')?.getFormattedSelection() ?? [];
      } catch {
        return [];
      }
    },
  };

  const spreadActions = {
    setSpreadMode: (mode: SpreadModeName) => quietly(() => api('spread')?.setSpreadMode(mode)),
    getSpreadMode: (): SpreadModeName => {
      try {
        return api('spread')?.getSpreadMode() ?? 'none';
      } catch {
        return 'none';
      }
    },
    toggleSpreadMode: () => quietly(() => api('spread')?.toggleSpreadMode()),
  };

  const rotationActions = {
    rotateForward: () => quietly(() => api('rotation')?.rotateForward()),
    rotateBackward: () => quietly(() => api('rotation')?.rotateBackward()),
    setRotation: (rotation: QuarterTurns) => quietly(() => api('rotation')?.setRotation(rotation)),
    getRotation: (): QuarterTurns => {
      try {
        return api('rotation')?.getRotation() ?? 0;
      } catch {
        return 0;
      }
    },
  };

  const searchActions = {
    search: async (query: string): Promise<SearchResult[] | null> => {
      try {
        return (await api('search')?.search(query)) ?? null;
      } catch {
        return null;
      }
    },
    next: () => quietly(() => api('search')?.next()),
    previous: () => quietly(() => api('search')?.previous()),
    clear: () => quietly(() => api('search')?.clear()),
    goToResult: (index: number) => quietly(() => api('search')?.goToResult(index)),
  };

  const exportActions = {
    /** The shown document with all committed edits, or null. */
    saveAsCopy: async (): Promise<ArrayBuffer | null> => {
      const exporter = api('export');
      if (!exporter) return null;
      try {
        return await exporter.saveAsCopy();
      } catch (error) {
        console.error('Failed to save PDF copy:', error);
        return null;
      }
    },
  };

  const bookmarkActions = {
    fetchBookmarks: async (): Promise<PdfBookmarkObject[] | null> => (await api('bookmark')?.fetchBookmarks()) ?? null,
    clearBookmarks: () => quietly(() => api('bookmark')?.clearBookmarks()),
    setLocalBookmarks: (bookmarks: PdfBookmarkObject[] | null, error?: string | null) =>
      quietly(() => api('bookmark')?.setLocalBookmarks(bookmarks, error)),
  };

  const attachmentActions = {
    getAttachments: async (): Promise<PdfAttachmentObject[] | null> => (await api('attachment')?.getAttachments()) ?? null,
    downloadAttachment: async (attachment: PdfAttachmentObject): Promise<ArrayBuffer | null> =>
      (await api('attachment')?.downloadAttachment(attachment)) ?? null,
    clearAttachments: () => quietly(() => api('attachment')?.clearAttachments()),
    setLocalAttachments: (attachments: PdfAttachmentObject[] | null, error?: string | null) =>
      quietly(() => api('attachment')?.setLocalAttachments(attachments, error)),
  };

  const printActions = {
    print: (): Promise<void> => api('print')?.print() ?? Promise.resolve(),
  };

  return {
    scrollActions,
    zoomActions,
    panActions,
    selectionActions,
    spreadActions,
    rotationActions,
    searchActions,
    exportActions,
    bookmarkActions,
    attachmentActions,
    printActions,
  };
}

export type ViewerGetters = ReturnType<typeof createViewerGetters>;
export type ViewerActionGroups = ReturnType<typeof createViewerActions>;
