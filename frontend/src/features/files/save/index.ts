// Saving to disk: the native save and folder dialogs (SaveDialog) and the
// writing of bytes to a chosen path or a file's own disk path (LocalFileSave,
// the app's SaveToDiskService). Bytes go only to a path the user chose in a
// dialog or to the record's own `localFilePath`.

export {
  createSaveDialog,
  filtersFor,
  folderOf,
  joinPath,
  safeBaseName,
  saveDialog,
  type SaveDialog,
  type SaveDialogRequest,
} from './saveDialog.ts';
export {
  bytesOf,
  createLocalFileSave,
  localFileSave,
  type LocalFileSave,
  type SaveAsOptions,
  type SaveBytes,
  type WriteResult,
} from './localFileSave.ts';
