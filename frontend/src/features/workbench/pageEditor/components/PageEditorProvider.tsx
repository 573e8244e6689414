import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { translate } from '../../../../lib/i18n/translate.ts';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { useFileActions, useFileState } from '../../../files/index.ts';
import { useNavigationActions } from '../../navigation/index.ts';
import { isPdfName } from '../api/documentBuilder.ts';
import {
  assignColourIndexes,
  fileColour,
  fileOrderFromPages,
  MAX_PAGE_EDITOR_FILES,
  reorderFiles as reorderFileBlock,
  selectAllFiles,
  setFileSelected,
  syncFileOrder,
  type SelectionOutcome,
} from '../api/fileOrder.ts';
import { PageEditorController } from '../api/pageEditorController.ts';
import type { EditorPage } from '../api/types.ts';

/** How long files added after a page keep their `insertAfterPageId`. */
export const INSERT_AFTER_CLEAR_MS = 100;

export interface PageEditorContextValue {
  /** Ids of the open files in editor order. */
  fileOrder: string[];
  /** Latest pages of the edited document. */
  currentPages: EditorPage[] | null;
  /** Pages after the last file move, until the next visit. */
  reorderedPages: EditorPage[] | null;
  /** The file's colour (its colour index in the file order). */
  colourOf(fileId: string): string;
  setFileSelected(fileId: string, on: boolean): void;
  toggleFileSelection(fileId: string): void;
  selectAllFiles(): void;
  deselectAllFiles(): void;
  /** Moves a file in the order, with its pages as one block when a document is shown. */
  reorderFiles(fromIndex: number, toIndex: number): void;
  updateFileOrderFromPages(pages: readonly EditorPage[]): void;
  /** The editor's state: document, commands and history. */
  controller: PageEditorController;
}

const PageEditorContext = createContext<PageEditorContextValue | null>(null);

function report(outcome: SelectionOutcome): void {
  if (outcome.message === null) return;
  const key = outcome.message === 'tooMany' ? 'pageEditor.maxFilesReached' : 'pageEditor.maxFilesFirstOnly';
  showToast({ alertType: 'warning', title: translate(key, { count: MAX_PAGE_EDITOR_FILES }) });
}

/** The page editor's files (order, selection, colours) and its edit state; inside the file context and navigation. */
export function PageEditorProvider({ children }: { children: ReactNode }) {
  const { state } = useFileState();
  const { actions } = useFileActions();
  const navigation = useNavigationActions();
  const [controller] = useState(() => new PageEditorController(() => {}));
  const unsaved = useRef(navigation.setHasUnsavedChanges);
  unsaved.current = navigation.setHasUnsavedChanges;
  // The history reports unsaved edits to the workbench's guard.
  useEffect(() => controller.history.subscribe(() => unsaved.current(controller.history.canUndo())), [controller]);

  const openIds = state.files.ids;
  const [fileOrder, setFileOrder] = useState<string[]>(() => syncFileOrder([], openIds));
  const [reorderedPages, setReorderedPages] = useState<EditorPage[] | null>(null);
  const order = useMemo(() => syncFileOrder(fileOrder, openIds), [fileOrder, openIds]);
  useEffect(() => {
    if (order.length !== fileOrder.length || order.some((id, i) => id !== fileOrder[i])) setFileOrder(order);
  }, [order, fileOrder]);

  const colours = useRef(new Map<string, number>());
  colours.current = assignColourIndexes(colours.current, order);
  const colourIndexes = colours.current;

  // Files added after a page lose that mark shortly after: by then their pages are placed.
  const seen = useRef(new Set<string>());
  useEffect(() => {
    const fresh = openIds.filter((id) => !seen.current.has(id) && state.files.byId[id]?.insertAfterPageId !== undefined);
    seen.current = new Set(openIds);
    if (fresh.length === 0) return;
    const timer = setTimeout(() => {
      for (const id of fresh) actions.updateQuorvaneFileStub(id, { insertAfterPageId: undefined });
    }, INSERT_AFTER_CLEAR_MS);
    return () => clearTimeout(timer);
  }, [openIds, state.files.byId, actions]);

  const document = useSyncExternalStore(controller.store.subscribe, () => controller.store.getState().document);

  const pdfIds = useCallback(() => order.filter((id) => isPdfName(state.files.byId[id]?.name ?? '')), [order, state.files.byId]);

  const setSelected = useCallback(
    (fileId: string, on: boolean) => {
      const outcome = setFileSelected(actions.getState().ui.selectedFileIds, fileId, on);
      report(outcome);
      actions.setSelectedFiles(outcome.selected);
    },
    [actions],
  );

  const value = useMemo<PageEditorContextValue>(
    () => ({
      fileOrder: order,
      currentPages: document?.pages ?? null,
      reorderedPages,
      colourOf: (fileId) => fileColour(colourIndexes.get(fileId) ?? -1),
      setFileSelected: setSelected,
      toggleFileSelection: (fileId) => setSelected(fileId, !actions.getState().ui.selectedFileIds.includes(fileId)),
      selectAllFiles: () => {
        const outcome = selectAllFiles(pdfIds());
        report(outcome);
        actions.setSelectedFiles(outcome.selected);
      },
      deselectAllFiles: () => actions.setSelectedFiles([]),
      reorderFiles: (fromIndex, toIndex) => {
        const pages = controller.store.getState().document ? controller.store.pages() : null;
        const result = reorderFileBlock(order, fromIndex, toIndex, pages);
        setFileOrder(result.order);
        if (result.pages) {
          controller.store.setPages(result.pages);
          controller.rememberPlaces();
          setReorderedPages(result.pages);
        }
      },
      updateFileOrderFromPages: (pages) => setFileOrder(fileOrderFromPages(pages, order)),
      controller,
    }),
    [order, document, reorderedPages, colourIndexes, setSelected, actions, pdfIds, controller],
  );

  return <PageEditorContext.Provider value={value}>{children}</PageEditorContext.Provider>;
}

export function usePageEditor(): PageEditorContextValue {
  const value = useContext(PageEditorContext);
  if (!value) throw new Error('usePageEditor must be used within PageEditorProvider');
  return value;
}

/** The page editor's context when there is one (the view switch may sit outside it). */
export function useOptionalPageEditor(): PageEditorContextValue | null {
  return useContext(PageEditorContext);
}
