import { createContext, useCallback, useContext, useMemo, useReducer, useRef, type ChangeEvent, type ReactNode } from 'react';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import type { FileId, QuorvaneFileStub, SaveToDiskService } from '../../../files/index.ts';
import { downloadFiles, downloadStoredFile, zipTimestamp } from '../api/downloads.ts';
import { fileManagerReducer, filterFiles, initialFileManagerState, selectedFilesOf, type FileManagerState, type FileSource } from '../api/fileManagerState.ts';
import { hasHistory, historyChain } from '../api/history.ts';
import { pickFiles } from '../api/nativeFileDialog.ts';
import type { RecentFileStore } from '../api/recentFiles.ts';
import { deleteHistoryRecord, deleteRow, deleteRows, restoreVersion, unzipStoredArchive, type ArchiveExtractor } from '../api/storedFileActions.ts';
import type { FileIntakePort } from '../api/fileIntake.ts';

export interface FileManagerInputs {
  recentFiles: QuorvaneFileStub[];
  isLoading: boolean;
  /** Ids open in the workbench. */
  activeFileIds: FileId[];
  isFileSupported: (name: string) => boolean;
  modalHeight: string;
}

export interface FileManagerContextValue extends FileManagerState, FileManagerInputs {
  filteredFiles: QuorvaneFileStub[];
  selectedFiles: QuorvaneFileStub[];
  /** The file store listed. */
  store: RecentFileStore;
  onSourceChange(source: FileSource): void;
  onLocalFileClick(): Promise<void>;
  onFileSelect(file: QuorvaneFileStub, index: number, shiftKey?: boolean): void;
  onFileRemove(file: QuorvaneFileStub): Promise<void>;
  onHistoryFileRemove(file: QuorvaneFileStub): Promise<void>;
  onFileDoubleClick(file: QuorvaneFileStub): void;
  onOpenFiles(): void;
  onSearchChange(term: string): void;
  onFileInputChange(event: ChangeEvent<HTMLInputElement>): Promise<void>;
  onSelectAll(): void;
  onDeleteSelected(): Promise<void>;
  onDownloadSelected(): Promise<void>;
  onDownloadSingle(file: QuorvaneFileStub): Promise<void>;
  onToggleExpansion(file: QuorvaneFileStub): Promise<void>;
  onAddToRecents(file: QuorvaneFileStub): Promise<void>;
  onUnzipFile(file: QuorvaneFileStub): Promise<void>;
  onNewFilesSelect(files: File[]): Promise<void>;
  /** Re-opens an older version from the history. */
  onRestore(file: QuorvaneFileStub): Promise<void>;
  /** Closes a file open in the workbench; its stored record stays. */
  onCloseFile(file: QuorvaneFileStub): void;
}

export const FileManagerContext = createContext<FileManagerContextValue | null>(null);

export interface FileManagerZip extends ArchiveExtractor {
  createZipFromFiles(files: File[], zipName: string): Promise<{ zipFile: File }>;
}

export interface FileManagerProviderProps extends FileManagerInputs {
  children: ReactNode;
  store: RecentFileStore;
  zip: FileManagerZip;
  intake: FileIntakePort;
  save: SaveToDiskService | null;
  /** The disk path of a file open in the workbench. */
  openPathOf(id: FileId): string | undefined;
  closeOpenFile(id: FileId): void;
  onRecentFilesSelect(files: QuorvaneFileStub[]): Promise<void>;
  /** Files from disk (dialog or file input). */
  onNewFiles(files: File[]): Promise<void>;
  refreshRecentFiles(): Promise<void>;
}

export function FileManagerProvider({
  children,
  store,
  zip,
  intake,
  save,
  openPathOf,
  closeOpenFile,
  onRecentFilesSelect,
  onNewFiles,
  refreshRecentFiles,
  recentFiles,
  isLoading,
  activeFileIds,
  isFileSupported,
  modalHeight,
}: FileManagerProviderProps) {
  const [state, dispatch] = useReducer(fileManagerReducer, initialFileManagerState);
  const inputRef = useRef<HTMLInputElement>(null);

  const filteredFiles = useMemo(() => filterFiles(recentFiles, state.searchTerm), [recentFiles, state.searchTerm]);
  const selectedFiles = useMemo(() => selectedFilesOf(recentFiles, state.selectedFileIds), [recentFiles, state.selectedFileIds]);
  const activeIds = useMemo(() => new Set(activeFileIds), [activeFileIds]);
  const forget = useCallback((ids: FileId[]) => dispatch({ type: 'forget', fileIds: ids }), []);
  const withPath = useCallback(
    (file: QuorvaneFileStub): QuorvaneFileStub => ({ ...file, localFilePath: file.localFilePath ?? openPathOf(file.id) }),
    [openPathOf],
  );

  const onNewFilesSelect = useCallback(
    async (files: File[]) => {
      if (files.length === 0) return;
      try {
        await onNewFiles(files);
        await refreshRecentFiles();
      } catch (error) {
        console.error('Failed to process selected files:', errorMessage(error));
      }
    },
    [onNewFiles, refreshRecentFiles],
  );

  const value = useMemo<FileManagerContextValue>(() => {
    const downloadDeps = () => {
      if (!save) throw new Error('Saving is not available');
      return { getFile: (id: FileId) => store.getQuorvaneFile(id), createZipFromFiles: (files: File[], name: string) => zip.createZipFromFiles(files, name), save };
    };
    return {
      ...state,
      recentFiles,
      isLoading,
      activeFileIds,
      isFileSupported,
      modalHeight,
      filteredFiles,
      selectedFiles,
      store,
      onSourceChange: (source) => dispatch({ type: 'source', source }),
      onLocalFileClick: async () => {
        const files = await pickFiles({ multiple: true, fallback: () => inputRef.current?.click() });
        await onNewFilesSelect(files);
      },
      onFileSelect: (file, index, shiftKey = false) =>
        dispatch({ type: 'click', fileId: file.id, index, shiftKey, filtered: filteredFiles, activeIds }),
      onFileRemove: async (file) => {
        await deleteRow(file, store, forget);
        await refreshRecentFiles();
      },
      onHistoryFileRemove: async (file) => {
        await deleteHistoryRecord(file.id, store);
        forget([file.id]);
        await refreshRecentFiles();
      },
      onFileDoubleClick: (file) => {
        if (isFileSupported(file.name)) void onRecentFilesSelect([file]);
      },
      onOpenFiles: () => {
        if (selectedFiles.length > 0) void onRecentFilesSelect(selectedFiles);
      },
      onSearchChange: (term) => dispatch({ type: 'search', term }),
      onFileInputChange: async (event) => {
        const input = event.target;
        const files = Array.from(input.files ?? []);
        await onNewFilesSelect(files);
        input.value = '';
      },
      onSelectAll: () => dispatch({ type: 'selectAll', filtered: filteredFiles, activeIds }),
      onDeleteSelected: async () => {
        await deleteRows(selectedFiles, store, forget);
        await refreshRecentFiles();
      },
      onDownloadSelected: async () => {
        const chosen = filterFiles(selectedFiles, state.searchTerm).map(withPath);
        if (chosen.length === 0) return;
        try {
          await downloadFiles(chosen, { zipFilename: `selected-files-${zipTimestamp()}.zip` }, downloadDeps());
        } catch (error) {
          console.error('Failed to download selected files:', errorMessage(error));
        }
      },
      onDownloadSingle: async (file) => {
        try {
          await downloadStoredFile(withPath(file), downloadDeps());
        } catch (error) {
          console.error('Failed to download file:', errorMessage(error));
        }
      },
      onToggleExpansion: async (file) => {
        if (state.expandedFileIds.has(file.id)) {
          dispatch({ type: 'collapse', fileId: file.id });
          return;
        }
        if (!hasHistory(file)) return;
        try {
          dispatch({ type: 'expand', fileId: file.id, history: historyChain(await store.getAllQuorvaneFileStubs(), file.id) });
        } catch (error) {
          console.error(`Failed to load history chain for file ${file.id}:`, errorMessage(error));
        }
      },
      onAddToRecents: async (file) => {
        try {
          await store.markFileAsLeaf(file.id);
          await refreshRecentFiles();
        } catch (error) {
          console.error('Failed to add file to recents:', errorMessage(error));
        }
      },
      onUnzipFile: async (file) => {
        if (await unzipStoredArchive(file, store, zip)) await refreshRecentFiles();
      },
      onNewFilesSelect,
      onRestore: async (file) => {
        try {
          await restoreVersion(file, store, intake);
          await refreshRecentFiles();
        } catch (error) {
          console.error('Failed to restore file:', errorMessage(error));
        }
      },
      onCloseFile: (file) => closeOpenFile(file.id),
    };
  }, [
    state,
    recentFiles,
    isLoading,
    activeFileIds,
    modalHeight,
    filteredFiles,
    selectedFiles,
    activeIds,
    forget,
    withPath,
    store,
    zip,
    intake,
    save,
    isFileSupported,
    closeOpenFile,
    onRecentFilesSelect,
    onNewFilesSelect,
    refreshRecentFiles,
  ]);

  return (
    <FileManagerContext.Provider value={value}>
      {children}
      <input
        ref={inputRef}
        type="file"
        multiple
        hidden
        data-testid="file-manager-input"
        onChange={(event) => void value.onFileInputChange(event)}
      />
    </FileManagerContext.Provider>
  );
}

export function useFileManagerContext(): FileManagerContextValue {
  const value = useContext(FileManagerContext);
  if (!value) {
    throw new Error(
      'useFileManagerContext must be used within a FileManagerProvider. Make sure you wrap your component with <FileManagerProvider>.',
    );
  }
  return value;
}
