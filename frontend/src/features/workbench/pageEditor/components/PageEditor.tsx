import { ActionIcon, Popover, Skeleton, Stack, Text, Tooltip } from '@mantine/core';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { FileAnalyzer, useThumbnailGeneration } from '../../../engines/index.ts';
import { useDesktopFiles, useFileActions, useFileState } from '../../../files/index.ts';
import { useNavigationActions, useRightRailButtons, useWorkbenchViewHandlers, type RightRailButtonWithAction, type RightRailRenderProps } from '../../navigation/index.ts';
import { PageSelectionPanel } from '../../pageSelection/index.ts';
import { bulkSplitKind } from '../api/commands.ts';
import { buildPageDocument, filesInView, visiblePages } from '../api/documentBuilder.ts';
import { applyPageChanges, exportAllPages, exportSelectedPages, type ApplyOutcome, type ExportDeps, type ExportOutcome } from '../api/exportActions.ts';
import type { ExportPlanInput } from '../api/exportPlan.ts';
import { WheelZoom, zoomIn, zoomKeyAction, zoomOut } from '../api/gridLayout.ts';
import { PageThumbnailLoader } from '../api/thumbnailLoader.ts';
import type { EditorPage } from '../api/types.ts';
import type { CardAction } from './PageCard.tsx';
import { PageGrid } from './PageGrid.tsx';
import { usePageEditor } from './PageEditorProvider.tsx';
import { PageIcon, type PageIconName } from './PageIcons.tsx';
import { PageToolbar } from './PageToolbar.tsx';
import './pageEditor.css';

/** Moved pages stay highlighted this long. */
export const MOVE_HIGHLIGHT_MS = 1200;
/** A card moved by its menu is marked moving this long; further menu moves wait for the animation. */
export const CARD_MOVING_MS = 650;
export const MOVE_ANIMATION_MS = 500;
/** Pages asked for pictures as soon as a document shows. */
export const FIRST_PICTURES = 8;
const INSERT_SETTLE_MS = 100;

export interface FileManagerOpener {
  (options: { insertAfterPage?: number; customHandler?: (files: File[], insertAfterPage?: number) => Promise<void> }): void;
}

export interface PageEditorProps {
  /** Opens the file manager to pick files for "Insert File After"; without it, the page's own file picker is used. */
  openFileManager?: FileManagerOpener;
}

function RailIcon({ name }: { name: PageIconName }) {
  return <PageIcon name={name} size={20} />;
}

/** The page editor view: every page of the selected PDFs as one grid of cards, edited with undoable commands. */
export function PageEditor({ openFileManager }: PageEditorProps) {
  const { t } = useTranslation();
  const { state, selectors } = useFileState();
  const { actions } = useFileActions();
  const navigation = useNavigationActions();
  const { save } = useDesktopFiles();
  const editor = usePageEditor();
  const { controller, fileOrder } = editor;
  const thumbnails = useThumbnailGeneration();

  // Each visit starts from the files; nothing is carried to the next one.
  useEffect(() => {
    controller.reset();
    return () => controller.reset();
  }, [controller]);

  // --- the document ---------------------------------------------------------

  const selectedFileIds = state.ui.selectedFileIds;
  const byId = state.files.byId;
  const view = useMemo(() => filesInView({ fileOrder, files: byId, selectedFileIds }), [fileOrder, byId, selectedFileIds]);
  const primary = view.primary;
  const primaryFile = primary ? (selectors.getFile(primary) ?? null) : null;
  const primaryHasPages = primary ? byId[primary]?.processedFile !== undefined : false;
  const [quickCounts, setQuickCounts] = useState<Readonly<Record<string, number>>>({});
  useEffect(() => {
    if (!primary || !primaryFile || primaryHasPages || quickCounts[primary] !== undefined) return;
    let live = true;
    void FileAnalyzer.quickPDFAnalysis(primaryFile).then((analysis) => {
      if (live) setQuickCounts((counts) => ({ ...counts, [primary]: Math.max(1, analysis.pageCount) }));
    });
    return () => {
      live = false;
    };
  }, [primary, primaryFile, primaryHasPages, quickCounts]);

  const built = useMemo(
    () =>
      buildPageDocument({
        fileOrder,
        files: byId,
        selectedFileIds,
        primaryFile,
        primaryPageCount: primary ? quickCounts[primary] : undefined,
      }),
    [fileOrder, byId, selectedFileIds, primaryFile, primary, quickCounts],
  );
  useEffect(() => controller.applyBuilt(built), [controller, built]);

  const editorState = useSyncExternalStore(controller.store.subscribe, controller.store.getState);
  useSyncExternalStore(controller.history.subscribe, controller.history.canUndo);
  const canRedo = useSyncExternalStore(controller.history.subscribe, controller.history.canRedo);
  const canUndo = controller.history.canUndo();
  const document = editorState.document;
  const pages = useMemo(() => (document ? visiblePages(document.pages, selectedFileIds) : []), [document, selectedFileIds]);
  const selectedIds = useMemo(() => new Set(editorState.selectedPageIds), [editorState.selectedPageIds]);
  const selectedPages = useMemo(() => pages.filter((p) => selectedIds.has(p.id)), [pages, selectedIds]);
  const selectedNumbers = useMemo(() => pages.flatMap((p, i) => (selectedIds.has(p.id) ? [i + 1] : [])), [pages, selectedIds]);
  const selection = useMemo(() => selectedPages.map((p) => p.id), [selectedPages]);

  // The expression starts empty again whenever the open files change.
  const signature = selectors.getFilesSignature();
  const [expression, setExpression] = useState('');
  useEffect(() => setExpression(''), [signature]);

  // --- pictures ---------------------------------------------------------------

  const [loader] = useState(() => new PageThumbnailLoader(thumbnails));
  useSyncExternalStore(loader.subscribe, loader.getVersion);
  useEffect(() => loader.setTotalPages(pages.length), [loader, pages.length]);
  const wants = useCallback(
    (slice: readonly EditorPage[]) =>
      slice.flatMap((p) => {
        const file = !p.isBlankPage && p.originalFileId ? selectors.getFile(p.originalFileId) : undefined;
        return file ? [{ pageId: p.id, file, pageNumber: p.originalPageNumber }] : [];
      }),
    [selectors],
  );
  const visibleRange = useRef<[number, number]>([0, FIRST_PICTURES - 1]);
  const documentId = document?.id ?? null;
  useEffect(() => {
    loader.want(wants(pages.slice(0, FIRST_PICTURES)));
    // Only when another document shows: the grid asks for what it shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loader, documentId]);
  const pagesRef = useRef(pages);
  pagesRef.current = pages;
  const onVisibleChange = useCallback(
    (first: number, last: number) => {
      visibleRange.current = [first, last];
      loader.want(wants(pagesRef.current.slice(first, last + 1)));
    },
    [loader, wants],
  );
  useEffect(() => {
    const [first, last] = visibleRange.current;
    loader.want(wants(pages.slice(first, last + 1)));
  }, [loader, wants, pages]);
  const pictureOf = useCallback((page: EditorPage) => loader.get(page.id) ?? (page.rotation === 0 ? page.thumbnail : null), [loader]);

  // --- zoom -----------------------------------------------------------------

  const root = useRef<HTMLDivElement | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const pointerOver = useRef(false);
  const [zoom, setZoom] = useState(1);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!pointerOver.current) return;
      const action = zoomKeyAction(event);
      if (!action) return;
      event.preventDefault();
      setZoom((z) => (action === 'in' ? zoomIn(z) : action === 'out' ? zoomOut(z) : 1));
    };
    window.document.addEventListener('keydown', onKey);
    return () => window.document.removeEventListener('keydown', onKey);
  }, []);
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const wheel = new WheelZoom();
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      const step = wheel.add(event.deltaY);
      if (step) setZoom((z) => (step === 'in' ? zoomIn(z) : zoomOut(z)));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  // --- moves, band, highlights ---------------------------------------------

  const [bandIds, setBandIds] = useState<ReadonlySet<string>>(new Set());
  const [highlighted, setHighlighted] = useState<ReadonlySet<string>>(new Set());
  const [movingId, setMovingId] = useState<string | null>(null);
  const animatingUntil = useRef(0);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (ms: number, run: () => void) => timers.current.push(setTimeout(run, ms));

  const highlight = (ids: readonly string[]) => {
    setHighlighted(new Set(ids));
    later(MOVE_HIGHLIGHT_MS, () => setHighlighted(new Set()));
  };

  const onMove = useCallback(
    (pageId: string, gapIndex: number, together: readonly string[]) => {
      controller.movePage(pageId, gapIndex, together);
      highlight(together.length > 1 ? together : [pageId]);
      if (together.length > 1) setBandIds(new Set());
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [controller],
  );
  const onBandChange = useCallback((ids: string[]) => setBandIds(new Set(ids)), []);

  // --- inserting files after a page ----------------------------------------

  const fileInput = useRef<HTMLInputElement | null>(null);
  const insertAfter = useRef<string | null>(null);
  const insertFiles = useCallback(
    async (files: File[], pageId: string) => {
      try {
        await actions.addFiles(files, { insertAfterPageId: pageId, selectFiles: true });
        later(INSERT_SETTLE_MS, () => editor.updateFileOrderFromPages(controller.store.pages()));
      } catch (error) {
        console.error('Failed to insert files:', error instanceof Error ? error.message : String(error));
      }
    },
    [actions, editor, controller],
  );

  const onAction = useCallback(
    (pageId: string, action: CardAction) => {
      switch (action) {
        case 'moveLeft':
        case 'moveRight': {
          const now = Date.now();
          if (now < animatingUntil.current) return;
          animatingUntil.current = now + MOVE_ANIMATION_MS;
          if (action === 'moveLeft') controller.moveLeft(pageId);
          else controller.moveRight(pageId);
          setMovingId(pageId);
          later(CARD_MOVING_MS, () => setMovingId(null));
          return;
        }
        case 'rotateLeft':
        case 'rotateRight':
          controller.rotate([pageId], action === 'rotateLeft' ? 'left' : 'right');
          return;
        case 'delete':
          controller.deletePages([pageId]);
          return;
        case 'splitAfter':
          controller.toggleSplit(pageId);
          return;
        case 'insertFileAfter': {
          const page = controller.store.pages().find((p) => p.id === pageId);
          if (!page) return;
          if (openFileManager) {
            openFileManager({ insertAfterPage: page.pageNumber, customHandler: (files) => insertFiles(files, pageId) });
          } else {
            insertAfter.current = pageId;
            fileInput.current?.click();
          }
        }
      }
    },
    [controller, openFileManager, insertFiles],
  );
  const onToggle = useCallback((pageId: string) => controller.togglePage(pageId), [controller]);

  // --- export and apply -----------------------------------------------------

  const [exportLoading, setExportLoading] = useState(false);
  const busy = useRef(false);
  const exportDeps = useCallback(
    (): ExportDeps => ({
      save,
      source: (id) => {
        const stub = selectors.getQuorvaneFileStub(id);
        if (!stub) return undefined;
        return { file: selectors.getFile(id) ?? null, name: stub.name, encrypted: stub.processedFile?.isEncrypted === true };
      },
      replaceWithNewFiles: (inputs, outputs) => actions.replaceWithNewFiles(inputs, outputs),
    }),
    [save, selectors, actions],
  );
  const planInput = useCallback((): ExportPlanInput | null => {
    const current = controller.store.getState();
    if (!current.document) return null;
    return {
      pages: current.document.pages,
      pendingRotation: current.pendingRotation,
      splitPositions: current.splitPositions,
      documentName: current.document.name,
      selectedFiles: view.selected.map((id) => ({ id, name: byId[id]?.name ?? '' })),
    };
  }, [controller, view.selected, byId]);

  const reportFailure = useCallback(
    (outcome: Extract<ExportOutcome | ApplyOutcome, { status: 'failed' }>, title?: string) => {
      const fileId = outcome.values.fileId;
      showToast({
        alertType: 'error',
        title: title ?? t(outcome.key, outcome.values),
        body: title ? outcome.error : undefined,
        ...(typeof fileId === 'string'
          ? { buttonText: t('pageEditor.unlock'), buttonCallback: () => actions.openEncryptedUnlockPrompt(fileId) }
          : {}),
      });
    },
    [t, actions],
  );

  const run = useCallback(async <T,>(work: () => Promise<T>): Promise<T | null> => {
    if (busy.current) return null;
    busy.current = true;
    setExportLoading(true);
    try {
      return await work();
    } finally {
      busy.current = false;
      setExportLoading(false);
    }
  }, []);

  const onExportSelected = useCallback(async (): Promise<boolean> => {
    const input = planInput();
    if (!input) return false;
    const outcome = await run(() => exportSelectedPages(input, selection, exportDeps()));
    if (outcome?.status === 'failed') reportFailure(outcome);
    return outcome?.status === 'saved';
  }, [planInput, run, selection, exportDeps, reportFailure]);

  const onExportAll = useCallback(async (): Promise<boolean> => {
    const input = planInput();
    if (!input) return false;
    const outcome = await run(() => exportAllPages(input, exportDeps()));
    if (outcome?.status === 'failed') reportFailure(outcome);
    if (outcome?.status !== 'saved') return false;
    navigation.setHasUnsavedChanges(false);
    controller.store.update({ splitPositions: new Set() });
    return true;
  }, [planInput, run, exportDeps, reportFailure, navigation, controller]);

  const applyChanges = useCallback(async (): Promise<boolean> => {
    const input = planInput();
    if (!input) return false;
    const inputs = view.selected.length > 0 ? view.selected : view.primary ? [view.primary] : [];
    const outcome = await run(() => applyPageChanges(input, inputs, exportDeps()));
    if (outcome?.status === 'failed') {
      if (outcome.key === 'pageEditor.applyFailed') reportFailure(outcome, t('pageEditor.applyFailed'));
      else reportFailure(outcome);
    }
    if (outcome?.status !== 'applied') return false;
    controller.reset();
    setBandIds(new Set());
    navigation.setHasUnsavedChanges(false);
    return true;
  }, [planInput, view.selected, view.primary, run, exportDeps, reportFailure, t, controller, navigation]);

  useWorkbenchViewHandlers({ apply: applyChanges, export: onExportAll });

  const closePdf = useCallback(() => {
    navigation.requestNavigation(() => {
      controller.closeAll();
      setBandIds(new Set());
      void actions.removeFiles([...actions.getState().files.ids]);
    });
  }, [navigation, controller, actions]);

  // --- right rail -----------------------------------------------------------

  const hasPages = pages.length > 0;
  const allSelected = hasPages && selectedPages.length === pages.length;
  const someSelected = selectedPages.length > 0;
  const selectVisible = useCallback(() => controller.selectAll(pagesRef.current.map((p) => p.id)), [controller]);
  const deleteSelected = useCallback(() => controller.deletePages(selection), [controller, selection]);
  const selectByNumbers = useCallback((numbers: number[]) => controller.selectPageNumbers(numbers, pagesRef.current), [controller]);
  const renderSelectByNumber = useCallback(
    ({ disabled }: RightRailRenderProps) => (
      <Popover position="left" withinPortal shadow="md" trapFocus>
        <Popover.Target>
          <Tooltip label={t('rightRail.selectByNumber')} position="left" withinPortal>
            <ActionIcon variant="subtle" size="lg" radius="md" aria-label={t('rightRail.selectByNumber')} disabled={disabled}>
              <RailIcon name="numbers" />
            </ActionIcon>
          </Tooltip>
        </Popover.Target>
        <Popover.Dropdown>
          <PageSelectionPanel value={expression} onChange={setExpression} pageCount={pages.length} selectedPages={selectedNumbers} onSelect={selectByNumbers} />
        </Popover.Dropdown>
      </Popover>
    ),
    [t, expression, pages.length, selectedNumbers, selectByNumbers],
  );
  const railButtons = useMemo<RightRailButtonWithAction[]>(
    () => [
      {
        id: 'page-select-all',
        order: 10,
        icon: <RailIcon name="select-all" />,
        tooltip: t('rightRail.selectAll'),
        ariaLabel: t('rightRail.selectAll'),
        disabled: !hasPages || allSelected,
        visible: hasPages,
        onClick: selectVisible,
      },
      {
        id: 'page-deselect-all',
        order: 20,
        icon: <RailIcon name="deselect-all" />,
        tooltip: t('rightRail.deselectAll'),
        ariaLabel: t('rightRail.deselectAll'),
        disabled: !someSelected,
        visible: hasPages,
        onClick: () => controller.deselectAll(),
      },
      {
        id: 'page-select-by-number',
        order: 30,
        tooltip: t('rightRail.selectByNumber'),
        ariaLabel: t('rightRail.selectByNumber'),
        disabled: !hasPages,
        visible: hasPages,
        render: renderSelectByNumber,
      },
      {
        id: 'page-delete-selected',
        order: 40,
        icon: <RailIcon name="delete" />,
        tooltip: t('rightRail.deleteSelected'),
        ariaLabel: t('rightRail.deleteSelected'),
        disabled: !someSelected,
        visible: hasPages,
        onClick: deleteSelected,
      },
      {
        id: 'page-export-selected',
        order: 50,
        icon: <RailIcon name="download" />,
        tooltip: t('rightRail.exportSelected'),
        ariaLabel: t('rightRail.exportSelected'),
        disabled: !someSelected || exportLoading,
        visible: hasPages,
        onClick: () => void onExportSelected(),
      },
      {
        id: 'page-save-changes',
        order: 55,
        icon: <RailIcon name="save" />,
        tooltip: t('rightRail.saveChanges'),
        ariaLabel: t('rightRail.saveChanges'),
        disabled: !hasPages || exportLoading,
        visible: hasPages,
        onClick: () => void applyChanges(),
      },
      {
        id: 'page-close-pdf',
        order: 60,
        icon: <RailIcon name="close" />,
        tooltip: t('rightRail.closePdf'),
        ariaLabel: t('rightRail.closePdf'),
        visible: selectedFileIds.length > 0,
        onClick: closePdf,
      },
    ],
    [t, hasPages, allSelected, someSelected, exportLoading, selectedFileIds.length, selectVisible, controller, renderSelectByNumber, deleteSelected, onExportSelected, applyChanges, closePdf],
  );
  useRightRailButtons(railButtons);

  // --- drawing --------------------------------------------------------------

  const colourOf = useCallback((fileId: string | undefined) => (fileId ? editor.colourOf(fileId) : null), [editor]);
  const splitKind = bulkSplitKind(editorState, selection);
  const processing = state.ui.isProcessing;

  let body;
  if (!primary || view.selected.length === 0) {
    body = (
      <Stack align="center" justify="center" h="100%" gap={4}>
        <Text fw={600}>{t('pageEditor.noPdfFiles')}</Text>
        <Text size="sm" c="dimmed">
          {t('pageEditor.addFilesHint')}
        </Text>
      </Stack>
    );
  } else if (!document || (pages.length === 0 && document.pages.some((p) => p.isPlaceholder))) {
    body = (
      <div className="qpdf-page-skeleton" aria-busy="true" data-processing={processing ? 'true' : undefined}>
        <Skeleton height={28} width="40%" mb="md" />
        <div className="qpdf-page-skeleton__grid">
          {Array.from({ length: 8 }, (_, i) => (
            <Skeleton key={i} height={180} />
          ))}
        </div>
      </div>
    );
  } else if (pages.length === 0) {
    body = (
      <Stack align="center" justify="center" h="100%" gap={4}>
        <Text fw={600}>{t('pageEditor.noPages')}</Text>
      </Stack>
    );
  } else {
    body = (
      <PageGrid
        pages={pages}
        selectedIds={selectedIds}
        bandIds={bandIds}
        highlightedIds={highlighted}
        movingId={movingId}
        splitPositions={editorState.splitPositions}
        pendingRotation={editorState.pendingRotation}
        pictureOf={pictureOf}
        colourOf={colourOf}
        zoom={zoom}
        scrollRef={scrollRef}
        onToggle={onToggle}
        onAction={onAction}
        onMove={onMove}
        onBandChange={onBandChange}
        onVisibleChange={onVisibleChange}
      />
    );
  }

  return (
    <div
      ref={root}
      className="qpdf-page-editor"
      data-zoom={zoom}
      onPointerEnter={() => (pointerOver.current = true)}
      onPointerLeave={() => (pointerOver.current = false)}
    >
      <div ref={scrollRef} className="qpdf-page-editor__scroll" data-testid="page-editor-scroll">
        {body}
      </div>
      {document && (
        <PageToolbar
          canUndo={canUndo}
          canRedo={canRedo}
          selectedCount={selectedPages.length}
          splitKind={splitKind}
          onUndo={controller.undo}
          onRedo={controller.redo}
          onRotate={(direction) => controller.rotate(selection, direction)}
          onDelete={deleteSelected}
          onSplit={() => controller.bulkSplit(selection)}
          onPageBreak={() => controller.insertPageBreaks(selection)}
        />
      )}
      <input
        ref={fileInput}
        type="file"
        accept=".pdf,application/pdf"
        multiple
        hidden
        data-testid="insert-file-input"
        onChange={(event) => {
          const files = Array.from(event.currentTarget.files ?? []);
          const pageId = insertAfter.current;
          event.currentTarget.value = '';
          insertAfter.current = null;
          if (pageId && files.length > 0) void insertFiles(files, pageId);
        }}
      />
    </div>
  );
}
