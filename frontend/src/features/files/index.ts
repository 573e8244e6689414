// Files on the desktop: the intake of files the shell collected, the
// window-close guard and the save shortcut, over the file context's port.

export {
  quickKeyOf,
  type DesktopFilePort,
  type DesktopFileRecord,
  type SaveResult,
  type SaveToDiskService,
} from './api/desktopFiles.ts';
export { fileOpenService, type OpenedFile } from './api/fileOpenService.ts';
export { DesktopFileHandlers, OpenedFilesIntake } from './components/DesktopFileHandlers.tsx';
export { DesktopFilesContext, useDesktopFiles, type DesktopFiles } from './components/DesktopFilesContext.tsx';
