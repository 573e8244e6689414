// The bridges: each watches one plugin of the shown document and publishes
// its state and operations into the viewer context's registry, re-registering
// whenever its state changes and emptying its slot when it unmounts. They are
// mounted only while the framework reports the document open.

import { useCapability, useDocumentState } from '@embedpdf/core/react';
import { PdfErrorCode, type PdfAttachmentObject, type PdfBookmarkObject, type SearchResult } from '@embedpdf/models';
import { useAttachmentCapability } from '@embedpdf/plugin-attachment/react';
import { useBookmarkCapability } from '@embedpdf/plugin-bookmark/react';
import { useExportCapability } from '@embedpdf/plugin-export/react';
import { usePanCapability } from '@embedpdf/plugin-pan/react';
import { usePrintCapability } from '@embedpdf/plugin-print/react';
import { useRotateCapability } from '@embedpdf/plugin-rotate/react';
import { useScrollCapability } from '@embedpdf/plugin-scroll/react';
import { useSearchCapability } from '@embedpdf/plugin-search/react';
import { useSelectionCapability } from '@embedpdf/plugin-selection/react';
import { SpreadMode, useSpreadCapability } from '@embedpdf/plugin-spread/react';
import { useThumbnailCapability } from '@embedpdf/plugin-thumbnail/react';
import { ZoomMode, useZoomCapability, type ZoomDocumentState } from '@embedpdf/plugin-zoom/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { showToast } from '../../../lib/toast/toastService.ts';
import { translate } from '../../../lib/i18n/translate.ts';
import type { QuarterTurns, SpreadModeName, ZoomRequestLevel } from '../api/bridgeTypes.ts';
import { DEFAULT_PERMISSIONS, permissionsApi } from '../api/permissions.ts';
import { withTimeout } from '../api/sidebarCache.ts';
import { predictedPercent, startZoom, startZoomFirstPage } from '../api/zoomRules.ts';
import { useViewer } from '../context/ViewerContext.tsx';

export const ATTACHMENT_TIMEOUT_MS = 10_000;

function reasonMessage(error: unknown): string {
  if (error instanceof Error) {
    const reason = (error as Error & { reason?: { message?: unknown } }).reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return error.message;
  }
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string') return error.message;
  return String(error);
}

function reasonCode(error: unknown): number | undefined {
  const reason = (error as { reason?: { code?: unknown } } | null)?.reason;
  return typeof reason?.code === 'number' ? reason.code : undefined;
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === 'TaskAbortedError';
}

function toSpreadName(mode: SpreadMode | string): SpreadModeName {
  return mode === SpreadMode.Odd ? 'odd' : mode === SpreadMode.Even ? 'even' : 'none';
}

function toLevel(level: ZoomRequestLevel): number | ZoomMode {
  if (level === 'fit-width') return ZoomMode.FitWidth;
  if (level === 'fit-page') return ZoomMode.FitPage;
  if (level === 'automatic') return ZoomMode.Automatic;
  return level;
}

/** What the start-zoom rule needs of the workbench, read when it runs. */
export interface StartZoomSource {
  /** The first workbench file's id (a change reruns the rule). */
  firstFileKey: string | null;
  firstPageSize: () => { width?: number; height?: number } | null;
  /** The shown document is that first file (its engine knows the page sizes before the metadata is made). */
  shownIsFirstFile: boolean;
}

interface BridgeProps {
  documentId: string;
}

function ScrollBridge({ documentId }: BridgeProps) {
  const { registerBridge, triggerImmediateScrollUpdate } = useViewer();
  const { provides } = useScrollCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [state, setState] = useState({ currentPage: 1, totalPages: 0 });
  useEffect(() => {
    if (!scope || !provides) return;
    const set = (currentPage: number, totalPages: number) =>
      setState((before) => (before.currentPage === currentPage && before.totalPages === totalPages ? before : { currentPage, totalPages }));
    const read = () => set(scope.getCurrentPage(), scope.getTotalPages());
    read();
    const offPage = scope.onPageChange((event) => set(event.pageNumber, event.totalPages));
    const offLayout = scope.onLayoutChange(read);
    const offReady = provides.onLayoutReady((event) => {
      if (event.documentId === documentId) set(event.pageNumber, event.totalPages);
    });
    const offState = provides.onStateChange(read);
    return () => {
      offPage();
      offLayout();
      offReady();
      offState();
    };
  }, [scope, provides, documentId]);
  useEffect(() => {
    if (!scope) return;
    registerBridge('scroll', {
      state,
      api: {
        scrollToPage: (page, behavior = 'smooth') => scope.scrollToPage({ pageNumber: page, behavior }),
        scrollToNextPage: () => scope.scrollToNextPage(),
        scrollToPreviousPage: () => scope.scrollToPreviousPage(),
      },
    });
    triggerImmediateScrollUpdate(state.currentPage, state.totalPages);
  }, [scope, state, registerBridge, triggerImmediateScrollUpdate]);
  useEffect(() => () => registerBridge('scroll', null), [registerBridge]);
  return null;
}

function ZoomBridge({ documentId, startZoomSource }: BridgeProps & { startZoomSource: StartZoomSource }) {
  const { registerBridge, triggerImmediateZoomUpdate, getSpreadState } = useViewer();
  const { provides } = useZoomCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [state, setState] = useState<ZoomDocumentState | null>(null);
  const shownPercent = useRef(140);
  // The start rule runs once per file, spread change or resize while the zoom is managed.
  const ruleDone = useRef(false);
  const managed = useRef(true);
  const requestedByRule = useRef<number | null>(null);
  const sourceRef = useRef(startZoomSource);
  sourceRef.current = startZoomSource;
  const enginePage = useDocumentState(documentId)?.document?.pages[0] ?? null;
  const enginePageRef = useRef(enginePage);
  enginePageRef.current = enginePage;

  useEffect(() => {
    if (!scope) return;
    setState(scope.getState());
    return scope.onStateChange(setState);
  }, [scope]);

  // Every zoom change of the plugin updates the percent shown.
  useEffect(() => {
    if (!state) return;
    const percent = Math.round(state.currentZoomLevel * 100);
    shownPercent.current = percent;
    triggerImmediateZoomUpdate(percent);
    const level = state.zoomLevel;
    if (level === ZoomMode.FitWidth || level === ZoomMode.Automatic) managed.current = true;
    else if (typeof level === 'number' && requestedByRule.current !== null && Math.abs(level - requestedByRule.current) < 0.005)
      managed.current = true;
    else managed.current = false;
  }, [state, triggerImmediateZoomUpdate]);

  // The start rule.
  useEffect(() => {
    if (!scope || !state || ruleDone.current) return;
    if (state.zoomLevel === ZoomMode.Automatic) {
      scope.requestZoom(ZoomMode.FitWidth);
      return;
    }
    if (state.zoomLevel !== ZoomMode.FitWidth) return;
    const zoom = startZoom({
      fitWidth: state.currentZoomLevel,
      spreadMode: getSpreadState().spreadMode,
      firstPage: startZoomFirstPage(sourceRef.current.firstPageSize(), sourceRef.current.shownIsFirstFile, enginePageRef.current),
      windowWidth: window.innerWidth,
      windowHeight: window.innerHeight,
    });
    if (zoom === null) return;
    ruleDone.current = true;
    if (zoom !== state.currentZoomLevel) {
      requestedByRule.current = zoom;
      scope.requestZoom(zoom, { vx: 0.5, vy: 0 });
    }
    shownPercent.current = Math.round(zoom * 100);
    triggerImmediateZoomUpdate(shownPercent.current);
  }, [scope, state, getSpreadState, triggerImmediateZoomUpdate]);

  // A new first file, a spread change or a resize (while managed) runs the rule again.
  const { registerImmediateSpreadUpdate } = useViewer();
  useEffect(() => {
    if (!scope) return;
    ruleDone.current = false;
    setState(scope.getState());
  }, [scope, startZoomSource.firstFileKey]);
  useEffect(() => {
    if (!scope) return;
    let last: SpreadModeName | null = null;
    return registerImmediateSpreadUpdate((mode) => {
      if (last !== null && mode !== last && managed.current) {
        ruleDone.current = false;
        scope.requestZoom(ZoomMode.FitWidth);
      }
      last = mode;
    });
  }, [scope, registerImmediateSpreadUpdate]);
  useEffect(() => {
    if (!scope) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      if (!managed.current) return;
      clearTimeout(timer);
      timer = setTimeout(() => {
        ruleDone.current = false;
        scope.requestZoom(ZoomMode.FitWidth);
      }, 150);
    };
    window.addEventListener('resize', onResize);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('resize', onResize);
    };
  }, [scope]);

  useEffect(() => {
    if (!scope || !state) return;
    registerBridge('zoom', {
      state: { currentZoom: state.currentZoomLevel, zoomPercent: Math.round(state.currentZoomLevel * 100) },
      api: {
        zoomIn: () => {
          shownPercent.current = predictedPercent(shownPercent.current, 1);
          triggerImmediateZoomUpdate(shownPercent.current);
          scope.zoomIn();
        },
        zoomOut: () => {
          shownPercent.current = predictedPercent(shownPercent.current, -1);
          triggerImmediateZoomUpdate(shownPercent.current);
          scope.zoomOut();
        },
        toggleMarqueeZoom: () => scope.toggleMarqueeZoom(),
        requestZoom: (level, anchor) => scope.requestZoom(toLevel(level), anchor),
      },
    });
  }, [scope, state, registerBridge, triggerImmediateZoomUpdate]);
  useEffect(() => () => registerBridge('zoom', null), [registerBridge]);
  return null;
}

function PanBridge({ documentId }: BridgeProps) {
  const { registerBridge, triggerImmediatePanUpdate } = useViewer();
  const { provides } = usePanCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [isPanning, setPanning] = useState(false);
  useEffect(() => {
    if (!scope) return;
    setPanning(scope.isPanMode());
    return scope.onPanModeChange(setPanning);
  }, [scope]);
  useEffect(() => {
    if (!scope) return;
    registerBridge('pan', {
      state: { isPanning },
      api: { enablePan: () => scope.enablePan(), disablePan: () => scope.disablePan(), togglePan: () => scope.togglePan() },
    });
    triggerImmediatePanUpdate(isPanning);
  }, [scope, isPanning, registerBridge, triggerImmediatePanUpdate]);
  useEffect(() => () => registerBridge('pan', null), [registerBridge]);
  return null;
}

function SelectionBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = useSelectionCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [hasSelection, setHasSelection] = useState(false);
  const keptText = useRef<string | null>(null);

  useEffect(() => {
    if (!scope) return;
    let version = 0;
    return scope.onSelectionChange((range) => {
      version += 1;
      const mine = version;
      setHasSelection(range !== null);
      keptText.current = null;
      if (range === null) return;
      scope.getSelectedText().wait(
        (lines) => {
          if (mine === version) keptText.current = lines.join('\n');
        },
        () => undefined,
      );
    });
  }, [scope]);

  // The browser's copy carries the kept selection; Ctrl/Cmd + C asks the framework to copy.
  useEffect(() => {
    if (!scope) return;
    const onCopy = (event: ClipboardEvent) => {
      const text = keptText.current;
      if (!text || !event.clipboardData) return;
      event.clipboardData.setData('text/plain', text);
      event.preventDefault();
    };
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'c' || event.shiftKey || event.altKey) return;
      if (keptText.current === null) return;
      try {
        scope.copyToClipboard();
      } catch (error) {
        console.warn('[Viewer] Copy failed:', error);
      }
    };
    document.addEventListener('copy', onCopy);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('copy', onCopy);
      document.removeEventListener('keydown', onKey);
    };
  }, [scope]);

  useEffect(() => {
    if (!scope) return;
    registerBridge('selection', {
      state: { hasSelection },
      api: {
        copyToClipboard: () => scope.copyToClipboard(),
        getSelectedText: async () => (await scope.getSelectedText().toPromise()).join('\n'),
        getFormattedSelection: () => scope.getFormattedSelection(),
      },
    });
  }, [scope, hasSelection, registerBridge]);
  useEffect(() => () => registerBridge('selection', null), [registerBridge]);
  return null;
}

function SpreadBridge({ documentId }: BridgeProps) {
  const { registerBridge, triggerImmediateSpreadUpdate } = useViewer();
  const { provides } = useSpreadCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [mode, setMode] = useState<SpreadModeName>('none');
  useEffect(() => {
    if (!scope) return;
    setMode(toSpreadName(scope.getSpreadMode()));
    return scope.onSpreadChange((next) => setMode(toSpreadName(next)));
  }, [scope]);
  useEffect(() => {
    if (!scope) return;
    const toFramework = (name: SpreadModeName) => (name === 'odd' ? SpreadMode.Odd : name === 'even' ? SpreadMode.Even : SpreadMode.None);
    registerBridge('spread', {
      state: { spreadMode: mode, isDualPage: mode !== 'none' },
      api: {
        setSpreadMode: (name) => scope.setSpreadMode(toFramework(name)),
        getSpreadMode: () => toSpreadName(scope.getSpreadMode()),
        toggleSpreadMode: () => scope.setSpreadMode(toSpreadName(scope.getSpreadMode()) === 'none' ? SpreadMode.Odd : SpreadMode.None),
      },
    });
    triggerImmediateSpreadUpdate(mode, mode !== 'none');
  }, [scope, mode, registerBridge, triggerImmediateSpreadUpdate]);
  useEffect(() => () => registerBridge('spread', null), [registerBridge]);
  return null;
}

function RotationBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = useRotateCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [rotation, setRotation] = useState<QuarterTurns>(0);
  useEffect(() => {
    if (!scope) return;
    setRotation(scope.getRotation() as QuarterTurns);
    return scope.onRotateChange((next) => setRotation(next as QuarterTurns));
  }, [scope]);
  useEffect(() => {
    if (!scope) return;
    registerBridge('rotation', {
      state: { rotation },
      api: {
        rotateForward: () => scope.rotateForward(),
        rotateBackward: () => scope.rotateBackward(),
        setRotation: (turns) => scope.setRotation(turns),
        getRotation: () => scope.getRotation() as QuarterTurns,
      },
    });
  }, [scope, rotation, registerBridge]);
  useEffect(() => () => registerBridge('rotation', null), [registerBridge]);
  return null;
}

function SearchBridge({ documentId }: BridgeProps) {
  const { registerBridge, scrollActions } = useViewer();
  const { provides } = useSearchCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [state, setState] = useState<{ results: SearchResult[] | null; activeIndex: number }>({ results: null, activeIndex: 0 });
  const running = useRef(false);

  useEffect(() => {
    if (!scope) return;
    return scope.onSearchResultStateChange((next) => {
      setState({ results: next.results, activeIndex: next.results.length > 0 ? next.activeResultIndex + 1 : 0 });
    });
  }, [scope]);

  // The page of the active result is scrolled to whenever it changes.
  useEffect(() => {
    if (!scope) return;
    return scope.onActiveResultChange((index) => {
      const result = scope.getState().results[index];
      if (result) scrollActions.scrollToPage(result.pageIndex + 1);
    });
  }, [scope, scrollActions]);

  useEffect(() => {
    if (!scope) return;
    const guarded = (message: string, action: () => void) => () => {
      try {
        action();
      } catch (error) {
        console.error(message, error);
      }
    };
    registerBridge('search', {
      state,
      api: {
        search: async (query) => {
          if (running.current) return null;
          running.current = true;
          try {
            scope.startSearch();
            const found = await scope.searchAllPages(query).toPromise();
            return found.results;
          } catch (error) {
            if (!isAbort(error)) console.error('Search failed:', error);
            return null;
          } finally {
            running.current = false;
          }
        },
        next: guarded('Error navigating to next result:', () => scope.nextResult()),
        previous: guarded('Error navigating to previous result:', () => scope.previousResult()),
        clear: guarded('Error stopping search:', () => {
          scope.stopSearch();
          setState({ results: null, activeIndex: 0 });
        }),
        goToResult: (index) => guarded('Error going to result:', () => scope.goToResult(index))(),
      },
    });
  }, [scope, state, registerBridge]);
  useEffect(() => () => registerBridge('search', null), [registerBridge]);
  return null;
}

function ThumbnailBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = useThumbnailCapability();
  useEffect(() => {
    if (!provides) return;
    const scope = provides.forDocument(documentId);
    registerBridge('thumbnail', { state: {}, api: { renderThumb: (pageIndex, dpr) => scope.renderThumb(pageIndex, dpr).toPromise() } });
  }, [provides, documentId, registerBridge]);
  useEffect(() => () => registerBridge('thumbnail', null), [registerBridge]);
  return null;
}

function ExportBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = useExportCapability();
  useEffect(() => {
    if (!provides) return;
    const scope = provides.forDocument(documentId);
    registerBridge('export', { state: { canExport: true }, api: { saveAsCopy: () => scope.saveAsCopy().toPromise() } });
  }, [provides, documentId, registerBridge]);
  useEffect(() => () => registerBridge('export', null), [registerBridge]);
  return null;
}

function BookmarkBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = useBookmarkCapability();
  const [state, setState] = useState<{ bookmarks: PdfBookmarkObject[] | null; isLoading: boolean; error: string | null }>({
    bookmarks: null,
    isLoading: false,
    error: null,
  });
  useEffect(() => {
    if (!provides) return;
    const scope = provides.forDocument(documentId);
    registerBridge('bookmark', {
      state,
      api: {
        fetchBookmarks: async () => {
          setState((s) => ({ ...s, isLoading: true, error: null }));
          try {
            const { bookmarks } = await scope.getBookmarks().toPromise();
            setState({ bookmarks, isLoading: false, error: null });
            return bookmarks;
          } catch (error) {
            setState((s) => ({ ...s, isLoading: false, error: reasonMessage(error) }));
            throw new Error(reasonMessage(error));
          }
        },
        clearBookmarks: () => setState({ bookmarks: null, isLoading: false, error: null }),
        setLocalBookmarks: (bookmarks, error = null) => setState({ bookmarks, isLoading: false, error }),
      },
    });
  }, [provides, documentId, state, registerBridge]);
  useEffect(() => () => registerBridge('bookmark', null), [registerBridge]);
  return null;
}

function AttachmentBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = useAttachmentCapability();
  const [state, setState] = useState<{ attachments: PdfAttachmentObject[] | null; isLoading: boolean; error: string | null }>({
    attachments: null,
    isLoading: false,
    error: null,
  });
  useEffect(() => {
    if (!provides) return;
    const scope = provides.forDocument(documentId);
    registerBridge('attachment', {
      state,
      api: {
        getAttachments: async () => {
          setState((s) => ({ ...s, isLoading: true, error: null }));
          try {
            const attachments = await withTimeout(
              scope.getAttachments().toPromise(),
              ATTACHMENT_TIMEOUT_MS,
              'Attachment fetch timeout after 10 seconds',
            );
            setState({ attachments, isLoading: false, error: null });
            return attachments;
          } catch (error) {
            setState((s) => ({ ...s, isLoading: false, error: reasonMessage(error) }));
            throw new Error(reasonMessage(error));
          }
        },
        downloadAttachment: (attachment) => scope.downloadAttachment(attachment).toPromise(),
        clearAttachments: () => setState({ attachments: null, isLoading: false, error: null }),
        setLocalAttachments: (attachments, error = null) => setState({ attachments, isLoading: false, error }),
      },
    });
  }, [provides, documentId, state, registerBridge]);
  useEffect(() => () => registerBridge('attachment', null), [registerBridge]);
  return null;
}

/** A refused print (the document's print bit) is told to the user; other failures are logged. */
export function reportPrintFailure(error: unknown): void {
  if (reasonCode(error) === PdfErrorCode.Security) {
    const message = reasonMessage(error) || 'Document lacks Print permission';
    console.warn('[Viewer] Print refused:', message);
    showToast({ alertType: 'error', title: translate('viewer.printRefused'), body: message, durationMs: 5000 });
    return;
  }
  console.error('[Viewer] Print failed:', reasonMessage(error));
}

function PrintBridge({ documentId }: BridgeProps) {
  const { registerBridge } = useViewer();
  const { provides } = usePrintCapability();
  useEffect(() => {
    if (!provides) return;
    const scope = provides.forDocument(documentId);
    registerBridge('print', {
      state: {},
      api: {
        print: async () => {
          try {
            await scope.print().toPromise();
          } catch (error) {
            reportPrintFailure(error);
          }
        },
      },
    });
  }, [provides, documentId, registerBridge]);
  useEffect(() => () => registerBridge('print', null), [registerBridge]);
  return null;
}

function PermissionsBridge() {
  const { registerBridge } = useViewer();
  useEffect(() => {
    registerBridge('permissions', { state: DEFAULT_PERMISSIONS, api: permissionsApi(DEFAULT_PERMISSIONS) });
    return () => registerBridge('permissions', null);
  }, [registerBridge]);
  return null;
}

/** Every bridge of one open document. */
export function ViewerBridges({ documentId, startZoomSource }: BridgeProps & { startZoomSource: StartZoomSource }) {
  // The document's plugins are all present once it is open; waiting on the
  // registry keeps bridges from registering half-made.
  const { isLoading } = useCapability('document-manager');
  if (isLoading) return null;
  return (
    <>
      <ScrollBridge documentId={documentId} />
      <ZoomBridge documentId={documentId} startZoomSource={startZoomSource} />
      <PanBridge documentId={documentId} />
      <SelectionBridge documentId={documentId} />
      <SpreadBridge documentId={documentId} />
      <RotationBridge documentId={documentId} />
      <SearchBridge documentId={documentId} />
      <ThumbnailBridge documentId={documentId} />
      <ExportBridge documentId={documentId} />
      <BookmarkBridge documentId={documentId} />
      <AttachmentBridge documentId={documentId} />
      <PrintBridge documentId={documentId} />
      <PermissionsBridge />
    </>
  );
}
