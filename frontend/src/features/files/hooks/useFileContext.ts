import { useMemo } from 'react';
import { useFileActions, useFileState } from '../components/FileContextProvider.tsx';
import type { FileId, QuorvaneFile } from '../api/types.ts';

/** The file selection with its setters. */
export function useFileSelection() {
  const { state, selectors } = useFileState();
  const { actions } = useFileActions();
  return useMemo(
    () => ({
      selectedFileIds: state.ui.selectedFileIds,
      selectedPageNumbers: state.ui.selectedPageNumbers,
      selectedFiles: selectors.getSelectedFiles(),
      setSelectedFiles: actions.setSelectedFiles,
      setSelectedPages: actions.setSelectedPages,
      clearSelections: actions.clearSelections,
    }),
    [state, selectors, actions],
  );
}

/** Adding, closing, changing and ordering files. */
export function useFileManagement() {
  const { actions } = useFileActions();
  return useMemo(
    () => ({
      addFiles: actions.addFiles.bind(actions),
      removeFiles: actions.removeFiles.bind(actions),
      clearAllFiles: actions.clearAllFiles,
      updateQuorvaneFileStub: actions.updateQuorvaneFileStub,
      reorderFiles: actions.reorderFiles,
    }),
    [actions],
  );
}

/** Every open file with its record, in display order. */
export function useAllFiles() {
  const { state, selectors } = useFileState();
  return useMemo(
    () => ({ files: selectors.getFiles(), fileStubs: selectors.getQuorvaneFileStubs(), fileIds: state.files.ids }),
    [state, selectors],
  );
}

/** The selected files with their records. */
export function useSelectedFiles() {
  const { state, selectors } = useFileState();
  return useMemo(
    () => ({
      selectedFiles: selectors.getSelectedFiles(),
      selectedFileStubs: selectors.getSelectedQuorvaneFileStubs(),
      selectedFileIds: state.ui.selectedFileIds,
    }),
    [state, selectors],
  );
}

/** The older bundle: everything, plus `findFileId` and `activeFiles`. */
export function useFileContext() {
  const stateValue = useFileState();
  const { actions } = useFileActions();
  const { selectors } = stateValue;
  return useMemo(() => {
    const findFileId = (file: File): FileId | undefined =>
      selectors
        .getQuorvaneFileStubs()
        .find((stub) => stub.name === file.name && stub.size === file.size && stub.lastModified === file.lastModified)?.id;
    const activeFiles: QuorvaneFile[] = selectors.getFiles();
    return { ...stateValue, actions, findFileId, activeFiles };
  }, [stateValue, actions, selectors]);
}
