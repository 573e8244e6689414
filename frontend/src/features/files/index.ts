// The open files: the file context (records, bytes, versions), the desktop
// intake of files the shell collected, the window-close guard and the save
// shortcut over the file context's port. Storage, ZIP handling and the
// unlock prompt are nested features of their own.

export {
  quickKeyOf,
  type DesktopFilePort,
  type DesktopFileRecord,
  type SaveResult,
  type SaveToDiskService,
} from './api/desktopFiles.ts';
export { fileOpenService, type OpenedFile } from './api/fileOpenService.ts';
export { createToolOutputs, generateProcessedFile, isPdfFile } from './api/builders.ts';
export { FileContextService, type AddOptions, type FileContextDeps } from './api/fileContextService.ts';
export { fileContextReducer, initialFileContextState, type FileContextAction } from './api/fileReducer.ts';
export { pendingFilePathMappings } from './api/pendingFilePathMappings.ts';
export { createFileId, createQuickKey, createQuorvaneFile, fileCacheKey, isQuorvaneFile } from './api/quorvaneFile.ts';
export type {
  FileContextState,
  FileId,
  ProcessedFile,
  ProcessedPage,
  QuorvaneFile,
  QuorvaneFileStub,
  ToolOperation,
} from './api/types.ts';
export { createChildStub, createNewStub, siblingStub } from './api/versioning.ts';
export { DesktopFileHandlers, OpenedFilesIntake } from './components/DesktopFileHandlers.tsx';
export { DesktopFilesContext, useDesktopFiles, type DesktopFiles } from './components/DesktopFilesContext.tsx';
export {
  FileContextProvider,
  useFileActions,
  useFileState,
  type FileActionsValue,
  type FileStateValue,
} from './components/FileContextProvider.tsx';
export { OpenFileRow, OpenFilesList } from './components/OpenFilesList.tsx';
export { useAllFiles, useFileContext, useFileManagement, useFileSelection, useSelectedFiles } from './hooks/useFileContext.ts';
export {
  bytesOf,
  createLocalFileSave,
  createSaveDialog,
  filtersFor,
  folderOf,
  joinPath,
  localFileSave,
  safeBaseName,
  saveDialog,
  type LocalFileSave,
  type SaveAsOptions,
  type SaveBytes,
  type SaveDialog,
  type SaveDialogRequest,
  type WriteResult,
} from './save/index.ts';
export { saveFilesToDisk } from './api/saveShortcut.ts';
