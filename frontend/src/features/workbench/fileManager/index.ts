// The file manager: the modal through which files enter the workbench (stored
// files with their history, the native open dialog, drops), and the rules
// and file operations the other workbench views share with it.

export { FileManager, type FileManagerProps } from './components/FileManager.tsx';
export {
  FilesModalProvider,
  useFilesModalContext,
  type FilesModalContextValue,
  type FilesModalProviderProps,
  type OpenFilesModalOptions,
} from './components/FilesModalContext.tsx';
export {
  FileManagerContext,
  FileManagerProvider,
  useFileManagerContext,
  type FileManagerContextValue,
  type FileManagerProviderProps,
} from './components/FileManagerContext.tsx';
export { FileActionIcon, type FileIconName } from './components/FileIcons.tsx';
export { rowDeletionSet } from './api/deleteSet.ts';
export { downloadFiles, downloadStoredFile, zipTimestamp, type DownloadDeps, type DownloadOptions } from './api/downloads.ts';
export { MAX_DROP_BYTES, splitDroppedFiles, type DropSplit } from './api/drops.ts';
export { addUploadedFiles, reopenStoredFiles, type CustomFileHandler, type FileIntakePort } from './api/fileIntake.ts';
export { extensionOf, isUnzippable, toolChainText } from './api/fileInfo.ts';
export { historyChain } from './api/history.ts';
export {
  DEFAULT_FILE_FILTERS,
  openFileDialog,
  pickFiles,
  type FileFilter,
  type OpenDialogOptions,
  type OpenedDiskFile,
  type PickFilesOptions,
} from './api/nativeFileDialog.ts';
export { loadRecentFiles, type RecentFileStore } from './api/recentFiles.ts';
export { deleteRow, deleteRows, restoreVersion } from './api/storedFileActions.ts';
