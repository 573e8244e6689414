import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { showToast } from '../../../lib/toast/toastService.ts';
import {
  createToolOutputs,
  useAllFiles,
  useFileActions,
  useFileSelection,
  type QuorvaneFile,
} from '../../files/index.ts';
import { viewerMoved, whenViewerStill } from '../../engines/index.ts';
import {
  useNavigationActions,
  useNavigationState,
  useUnsavedChangesChecker,
  useWorkbenchViewHandlers,
} from '../../workbench/navigation/index.ts';
import { applyViewerChanges, discardKeepingAppliedRedactions, looksLikePdf, type RememberedPlace } from '../api/applyChanges.ts';
import { documentName, fileIdentity, isViewablePdf } from '../api/documentIdentity.ts';
import { PlaceRestorer } from '../api/restorePlace.ts';
import { chooseShownFile, effectiveIndex, initialActiveIndex } from '../api/shownFile.ts';
import type { StartZoomSource } from '../bridges/ViewerBridges.tsx';
import { useViewer } from '../context/ViewerContext.tsx';
import { ViewerDocumentContext, type ViewerShownDocument } from '../context/ViewerDocumentContext.tsx';
import { useViewerKeys } from '../hooks/useViewerKeys.ts';
import { useViewerRailButtons } from '../hooks/useViewerRailButtons.tsx';
import { useToolCoupling } from '../hooks/useToolCoupling.ts';
import { AttachmentSidebar } from './AttachmentSidebar.tsx';
import { BookmarkSidebar } from './BookmarkSidebar.tsx';
import { DocumentHost, ViewerCard } from './DocumentHost.tsx';
import { PageBar } from './PageBar.tsx';
import { ThumbnailSidebar } from './ThumbnailSidebar.tsx';
import { VIEWER_EXTENSIONS } from './viewerExtensions.ts';
import './viewer.css';

/** What the workbench hands the viewer view. */
export interface ViewerProps {
  sidebarsVisible: boolean;
  setSidebarsVisible: (visible: boolean) => void;
  /** Closes the preview file (the round button at the top right). */
  onClose?: () => void;
  /** A file shown instead of the workbench's files. */
  previewFile?: File | null;
  /** The shown workbench file's position; the viewer context's index is used when absent. */
  activeFileIndex?: number;
  setActiveFileIndex?: (index: number) => void;
}

const SIDEBAR_WIDTH_REM = 15;

/** The workbench's "viewer" view. */
export function Viewer(props: ViewerProps) {
  let content: ReactNode = <ViewerView {...props} />;
  for (const extension of [...VIEWER_EXTENSIONS].reverse()) {
    if (extension.Provider) content = <extension.Provider key={extension.id}>{content}</extension.Provider>;
  }
  return content;
}

function ViewerView({ onClose, previewFile, activeFileIndex: givenIndex, setActiveFileIndex: givenSetIndex }: ViewerProps) {
  const { t } = useTranslation();
  const viewer = useViewer();
  const { registry, scrollActions, rotationActions } = viewer;
  const { files, fileIds } = useAllFiles();
  const { selectedFileIds } = useFileSelection();
  const { actions: fileActions } = useFileActions();
  const navigation = useNavigationActions();
  const { selectedTool } = useNavigationState();

  const activeIndex = givenIndex ?? viewer.activeFileIndex;
  const setActiveIndex = givenSetIndex ?? viewer.setActiveFileIndex;

  // On first mount the index follows the first selected file.
  const initialised = useRef(false);
  useEffect(() => {
    if (initialised.current) return;
    initialised.current = true;
    const index = initialActiveIndex(fileIds, selectedFileIds);
    if (index !== null && index !== activeIndex) setActiveIndex(index);
  }, [fileIds, selectedFileIds, activeIndex, setActiveIndex]);
  useEffect(() => {
    if (files.length > 0 && activeIndex >= files.length) setActiveIndex(0);
  }, [files.length, activeIndex, setActiveIndex]);

  const isPreview = !!previewFile;
  const shown: (File & { fileId?: string }) | null = chooseShownFile<File & { fileId?: string }>(previewFile, files, activeIndex);
  const workbenchFile: QuorvaneFile | null = isPreview ? null : (files[effectiveIndex(activeIndex, files.length)] ?? null);
  const identity = fileIdentity(shown);
  const [documentId, setDocumentId] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const [rootElement, setRootElement] = useState<HTMLDivElement | null>(null);
  // One function for every render: a new one would be called with null and
  // the element again at every commit, and render the view once more.
  const attachRoot = useCallback((element: HTMLDivElement | null) => {
    rootRef.current = element;
    setRootElement(element);
  }, []);

  // --- the place kept across a reload, and the version to select ------------
  const restorer = useMemo(() => new PlaceRestorer(), []);
  const pendingSelect = useRef<string | null>(null);
  useEffect(() => () => restorer.cancel(), [restorer]);
  useEffect(() => {
    const id = pendingSelect.current;
    if (!id) return;
    const index = fileIds.indexOf(id);
    if (index >= 0) {
      pendingSelect.current = null;
      if (index !== activeIndex) setActiveIndex(index);
    }
  }, [fileIds, activeIndex, setActiveIndex]);
  useEffect(
    () =>
      registry.registerImmediateScrollUpdate((_page, total) =>
        restorer.onPageCount(total, {
          getCurrentPage: () => viewer.getScrollState().currentPage,
          getTotalPages: () => viewer.getScrollState().totalPages,
          scrollToPage: (page) => scrollActions.scrollToPage(page, 'instant'),
          getRotation: () => rotationActions.getRotation(),
          setRotation: (rotation) => rotationActions.setRotation(rotation),
        }),
      ),
    [registry, restorer, viewer, scrollActions, rotationActions],
  );

  // --- unsaved edits ------------------------------------------------------------
  const editedSinceApply = useRef(false);
  useEffect(() => {
    editedSinceApply.current = false;
  }, [identity]);
  // Rendered again when the history bridge comes or goes, not for every bridge
  // the document's plugins register.
  const history = useSyncExternalStore(registry.subscribe, registry.getHistoryBridge, registry.getHistoryBridge);
  useEffect(() => {
    if (!history) return;
    return history.subscribe(({ canUndo }) => {
      if (canUndo && !editedSinceApply.current) {
        editedSinceApply.current = true;
        navigation.setHasUnsavedChanges(true);
      }
    });
  }, [history, navigation]);
  useUnsavedChangesChecker(
    isPreview
      ? null
      : () =>
          editedSinceApply.current ||
          (registry.getRedactionTracker()?.getPendingCount() ?? 0) > 0 ||
          registry.getRedactionsApplied(),
  );

  // --- putting versions in place ------------------------------------------------
  const putVersionInPlace = useCallback(
    async (parentId: string, file: File, toolId: string): Promise<string> => {
      const parent = fileActions.getQuorvaneFileStub(parentId);
      if (!parent) throw new Error('Parent stub not found');
      const { quorvaneFiles, stubs } = await createToolOutputs([file], parent, toolId);
      const [newId] = await fileActions.consumeFiles([parentId], quorvaneFiles, stubs);
      if (!newId) throw new Error('Parent stub not found');
      return newId;
    },
    [fileActions],
  );

  const remember = useCallback(
    (place: RememberedPlace) => {
      pendingSelect.current = place.newFileId;
      restorer.remember(place);
    },
    [restorer],
  );

  const applyChanges = useCallback(async (): Promise<boolean> => {
    try {
      return await applyViewerChanges({
        shownFile: shown,
        isPreview,
        workbenchFileCount: files.length,
        currentFileId: workbenchFile?.fileId ?? null,
        currentPage: () => viewer.getScrollState().currentPage,
        rotation: () => rotationActions.getRotation(),
        redaction: registry.getRedactionTracker(),
        redactionsApplied: registry.getRedactionsApplied,
        setRedactionsApplied: registry.setRedactionsApplied,
        exportPdf: () => viewer.exportActions.saveAsCopy(),
        putVersionInPlace,
        remember,
        clearUnsaved: () => {
          editedSinceApply.current = false;
          navigation.setHasUnsavedChanges(false);
        },
      });
    } catch (error) {
      console.error('Apply changes failed:', error);
      showToast({ alertType: 'error', title: t('viewer.applyFailed'), body: errorMessage(error), durationMs: 6000 });
      return false;
    }
  }, [shown, isPreview, files.length, workbenchFile, viewer, rotationActions, registry, putVersionInPlace, remember, navigation, t]);

  useEffect(() => {
    registry.setApplyChanges(applyChanges);
    return () => registry.setApplyChanges(null);
  }, [registry, applyChanges]);

  const discard = useCallback(async () => {
    await discardKeepingAppliedRedactions({
      isPreview,
      currentFileId: workbenchFile?.fileId ?? null,
      shownFile: shown,
      redactionsApplied: registry.getRedactionsApplied,
      setRedactionsApplied: registry.setRedactionsApplied,
      exportPdf: () => viewer.exportActions.saveAsCopy(),
      putVersionInPlace,
    });
    editedSinceApply.current = false;
  }, [isPreview, workbenchFile, shown, registry, viewer, putVersionInPlace]);

  useWorkbenchViewHandlers({
    apply: applyChanges,
    discard,
    saveAsCopy: () => viewer.exportActions.saveAsCopy(),
  });

  // --- filled forms ------------------------------------------------------------
  const formFillBusy = useRef(false);
  const applyFilledPdf = useCallback(
    async (blob: Blob): Promise<boolean> => {
      if (isPreview || !workbenchFile || !shown) return false;
      if (formFillBusy.current) return false;
      formFillBusy.current = true;
      try {
        console.log('[Viewer] Applying form fill changes - reloading filled PDF');
        if (!(await looksLikePdf(blob))) throw new Error('The filled document is not a PDF');
        const file = new File([blob], shown.name || 'document.pdf', { type: 'application/pdf' });
        const page = viewer.getScrollState().currentPage;
        const rotation = rotationActions.getRotation();
        const newFileId = await putVersionInPlace(workbenchFile.fileId, file, 'multiTool');
        remember({ page: page > 0 ? page : null, rotation, newFileId });
        navigation.setHasUnsavedChanges(false);
        console.log('[Viewer] Form fill changes applied successfully');
        return true;
      } catch (error) {
        console.error('[Viewer] Apply form changes failed:', error);
        showToast({ alertType: 'error', title: t('viewer.applyFailed'), body: errorMessage(error), durationMs: 6000 });
        return false;
      } finally {
        formFillBusy.current = false;
      }
    },
    [isPreview, workbenchFile, shown, viewer, rotationActions, putVersionInPlace, remember, navigation, t],
  );
  useEffect(() => {
    const onEvent = (event: Event) => {
      const blob = (event as CustomEvent<{ blob?: unknown }>).detail?.blob;
      if (blob instanceof Blob) void applyFilledPdf(blob);
    };
    window.addEventListener('formfill:apply', onEvent);
    return () => window.removeEventListener('formfill:apply', onEvent);
  }, [applyFilledPdf]);

  // --- the tool, the rail and the keys --------------------------------------------
  const annotationEditing = useToolCoupling(selectedTool);
  const pointerOver = useRef(false);
  useViewerKeys({ pointerOver, isPreview, root: rootElement });
  useViewerRailButtons();

  const firstFile = files[0] ?? null;
  const firstFileKey = firstFile?.fileId ?? null;
  const shownIsFirstFile = !isPreview && firstFileKey !== null && workbenchFile?.fileId === firstFileKey;
  const startZoomSource: StartZoomSource = useMemo(
    () => ({
      firstFileKey,
      shownIsFirstFile,
      firstPageSize: () => {
        if (!firstFileKey) return null;
        const page = fileActions.getQuorvaneFileStub(firstFileKey)?.processedFile?.pages[0];
        return page ? { width: page.width, height: page.height } : null;
      },
    }),
    [firstFileKey, shownIsFirstFile, fileActions],
  );

  // The identity whose document host has drawn its first tile or shown a
  // card, once the viewer has stood still a moment (what waits for it reads
  // the whole file: the pages the user moves to come first).
  const [settledIdentity, setSettledIdentity] = useState<string | null>(null);
  const onSettled = useCallback(() => {
    viewerMoved();
    void whenViewerStill().then(() => setSettledIdentity(identity));
  }, [identity]);
  useEffect(() => {
    if (!rootElement) return;
    // Scroll events do not bubble: heard on the way down to any scroller.
    const options = { capture: true, passive: true } as const;
    rootElement.addEventListener('scroll', viewerMoved, options);
    return () => rootElement.removeEventListener('scroll', viewerMoved, options);
  }, [rootElement]);
  const hostShown = !!shown && !(isPreview && shown.size === 0) && isViewablePdf(shown);
  const settled = !hostShown || settledIdentity === identity;

  const shownDocument: ViewerShownDocument = useMemo(
    () => ({
      file: shown,
      fileId: workbenchFile?.fileId ?? null,
      identity,
      isPreview,
      documentId,
      settled,
      viewerElement: rootElement,
      applyFilledPdf,
    }),
    [shown, workbenchFile, identity, isPreview, documentId, settled, rootElement, applyFilledPdf],
  );

  const sidebarCount =
    (viewer.isThumbnailSidebarVisible ? 1 : 0) + (viewer.isBookmarkSidebarVisible ? 1 : 0) + (viewer.isAttachmentSidebarVisible ? 1 : 0);

  let body: ReactNode;
  if (!shown) {
    body = files.length === 0 && !previewFile ? <div className="viewer-no-file">{t('viewer.noFileProvided')}</div> : null;
  } else if (isPreview && shown.size === 0) {
    body = null;
  } else if (!isViewablePdf(shown)) {
    body = (
      <ViewerCard icon="📄" title={t('viewer.cannotPreviewFile')}>
        <p>{t('viewer.onlyPdfSupported')}</p>
        <p className="viewer-card__file">{shown.name || t('viewer.unknownFile')}</p>
      </ViewerCard>
    );
  } else {
    body = (
      <DocumentHost
        key={identity}
        file={shown}
        name={documentName(null, shown)}
        extensions={VIEWER_EXTENSIONS}
        startZoomSource={startZoomSource}
        drawAnnotations={viewer.isAnnotationsVisible && !annotationEditing}
        onDocumentOpen={setDocumentId}
        onSettled={onSettled}
      />
    );
  }

  return (
    <ViewerDocumentContext.Provider value={shownDocument}>
      <div
        className="viewer-root"
        ref={attachRoot}
        onPointerEnter={() => {
          pointerOver.current = true;
        }}
        onPointerLeave={() => {
          pointerOver.current = false;
        }}
        onMouseEnter={() => {
          pointerOver.current = true;
        }}
        onMouseLeave={() => {
          pointerOver.current = false;
        }}
      >
        <div className="viewer-pages" style={{ marginRight: `${sidebarCount * SIDEBAR_WIDTH_REM}rem` }}>
          {body}
        </div>
        {documentId && <PageBar />}
        <ThumbnailSidebar visible={viewer.isThumbnailSidebarVisible} identity={identity} />
        <BookmarkSidebar
          visible={viewer.isBookmarkSidebarVisible}
          offset={viewer.isThumbnailSidebarVisible}
          file={shown}
          isPreview={isPreview}
          preloadKeys={fileIds}
        />
        <AttachmentSidebar
          visible={viewer.isAttachmentSidebarVisible}
          offset={viewer.isThumbnailSidebarVisible}
          file={shown}
          isPreview={isPreview}
          preloadKeys={fileIds}
        />
        {VIEWER_EXTENSIONS.map((extension) => (extension.Overlay ? <extension.Overlay key={extension.id} /> : null))}
        {isPreview && onClose && (
          <button type="button" className="viewer-preview-close" aria-label={t('viewer.closePreview')} title={t('viewer.closePreview')} onClick={onClose}>
            ✕
          </button>
        )}
      </div>
    </ViewerDocumentContext.Provider>
  );
}
