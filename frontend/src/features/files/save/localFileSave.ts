// Writes a file's bytes to disk through the shell's file-system facility.
// The bytes travel as a Uint8Array body: the web view cannot hand a Blob
// request body to the shell.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellFacilities } from '../../../lib/bridge/shellCommands.ts';
import type { SaveResult, SaveToDiskService } from '../api/desktopFiles.ts';
import { filtersFor, safeBaseName, saveDialog as defaultDialog, type SaveDialog } from './saveDialog.ts';

export type SaveBytes = Blob | Uint8Array | ArrayBuffer;

export type WriteResult = { ok: true } | { ok: false; error: string };

export async function bytesOf(data: SaveBytes): Promise<Uint8Array> {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new Uint8Array(await data.arrayBuffer());
}

export interface SaveAsOptions {
  /** The folder the dialog opens in (e.g. that of the file's own disk path). */
  folder?: string | null;
  title?: string;
}

export interface LocalFileSave extends SaveToDiskService {
  /** Writes the bytes to the path. */
  saveToPath(data: SaveBytes, path: string): Promise<WriteResult>;
  /** Asks for a path with the save dialog, then writes there. */
  saveAs(data: SaveBytes, name: string, options?: SaveAsOptions): Promise<SaveResult>;
}

export function createLocalFileSave(
  dialog: SaveDialog = defaultDialog,
  writeFile: (path: string, bytes: Uint8Array) => Promise<unknown> = shellFacilities.writeFile,
): LocalFileSave {
  async function saveToPath(data: SaveBytes, path: string): Promise<WriteResult> {
    try {
      await writeFile(path, await bytesOf(data));
      return { ok: true };
    } catch (error) {
      const reason = errorMessage(error);
      console.error('[LocalFileSave] Failed to save:', reason);
      return { ok: false, error: reason };
    }
  }

  async function saveAs(data: SaveBytes, name: string, options: SaveAsOptions = {}): Promise<SaveResult> {
    const base = safeBaseName(name);
    const path = await dialog.showSaveDialog({
      defaultName: base,
      folder: options.folder ?? null,
      filters: filtersFor(base),
      ...(options.title ? { title: options.title } : {}),
    });
    if (!path) return { status: 'cancelled' };
    const written = await saveToPath(data, path);
    return written.ok ? { status: 'saved', path } : { status: 'failed', error: written.error };
  }

  return {
    saveToPath,
    saveAs,
    /** A file with a disk path is written there without a dialog; otherwise Save As. */
    async saveToDisk(file, name, localFilePath) {
      if (localFilePath) {
        const written = await saveToPath(file, localFilePath);
        return written.ok ? { status: 'saved', path: localFilePath } : { status: 'failed', error: written.error };
      }
      return saveAs(file, name);
    },
  };
}

export const localFileSave: LocalFileSave = createLocalFileSave();

