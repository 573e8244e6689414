// What the desktop handlers need of the workbench's file context and of the
// save-to-disk service. The file context implements DesktopFilePort; until it
// is mounted the handlers run without one.

export interface DesktopFileRecord {
  id: string;
  name: string;
  /** "<name>|<size>|<lastModified>" of the record's file. */
  quickKey: string;
  isDirty: boolean;
  localFilePath: string | null;
}

export interface DesktopFilePort {
  addFiles(files: File[]): Promise<DesktopFileRecord[]>;
  /** All open files, in workbench order. */
  openFiles(): DesktopFileRecord[];
  /** The selected files, in selection order. */
  selectedFiles(): DesktopFileRecord[];
  /** The current bytes of a record; null when the file is gone. */
  getFile(id: string): File | null;
  updateRecord(id: string, patch: Partial<Pick<DesktopFileRecord, 'localFilePath' | 'isDirty'>>): void;
  /** Calls the listener after every change of the open files. */
  subscribe?(listener: () => void): () => void;
}

export type SaveResult = { status: 'saved'; path: string } | { status: 'cancelled' } | { status: 'failed'; error: string };

export interface SaveToDiskService {
  /** Writes the file to its path, or asks for one with the Save As dialog when it has none. */
  saveToDisk(file: File, name: string, localFilePath: string | null): Promise<SaveResult>;
}

export function quickKeyOf(file: File): string {
  return `${file.name}|${file.size}|${file.lastModified}`;
}
