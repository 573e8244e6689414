// The native open dialog: the shell's dialog picks paths, its file system
// reads them whole. Every opened file's disk path is remembered by quick key
// so the file context gives it to the file's record when the file is added.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellFacilities, type DialogFilter } from '../../../lib/bridge/shellCommands.ts';
import { quickKeyOf } from './desktopFiles.ts';
import { pendingFilePathMappings } from './pendingFilePathMappings.ts';

export const DEFAULT_FILE_FILTERS: DialogFilter[] = [
  { name: 'Documents', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'gif', 'tiff', 'bmp', 'html', 'zip'] },
];

export interface OpenedDiskFile {
  file: File;
  path: string;
  quickKey: string;
}

export interface OpenOptions {
  multiple?: boolean;
  filters?: DialogFilter[];
}

type Facilities = Pick<typeof shellFacilities, 'openDialog' | 'readFile'>;

/** The path's last component ("document" when it has none). */
export function nameOfPath(path: string): string {
  return path.split(/[\\/]/).pop() || 'document';
}

/** A ".pdf" name in any letter case is a PDF (REPORT.PDF too); others stay untyped. */
export function typeOfName(name: string): string {
  return /\.pdf$/i.test(name) ? 'application/pdf' : '';
}

class DialogUnavailable extends Error {}

export function createFileDialog(facilities: Facilities = shellFacilities) {
  async function choose(options: OpenOptions): Promise<string[]> {
    console.log('[FileDialog] Opening file dialog...');
    let chosen: string | string[] | null;
    try {
      chosen = await facilities.openDialog({ multiple: options.multiple ?? true, filters: options.filters ?? DEFAULT_FILE_FILTERS });
    } catch (error) {
      throw new DialogUnavailable(errorMessage(error));
    }
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length === 0) console.log('[FileDialog] User cancelled');
    return paths.filter((path): path is string => typeof path === 'string' && path !== '');
  }

  async function read(paths: string[]): Promise<OpenedDiskFile[]> {
    const opened: OpenedDiskFile[] = [];
    for (const path of paths) {
      try {
        const bytes = await facilities.readFile(path);
        const name = nameOfPath(path);
        const file = new File([bytes], name, { type: typeOfName(name) });
        opened.push({ file, path, quickKey: quickKeyOf(file) });
      } catch (error) {
        console.error(`[FileDialog] Failed to read ${path}:`, errorMessage(error));
      }
    }
    return opened;
  }

  return {
    /** The chosen files with their paths; empty when cancelled or when the dialog failed. */
    async openFiles(options: OpenOptions = {}): Promise<OpenedDiskFile[]> {
      try {
        return await read(await choose(options));
      } catch (error) {
        console.error('[FileDialog] Error:', errorMessage(error));
        return [];
      }
    },

    /**
     * Runs the dialog and remembers each file's path for the file context.
     * When the dialog cannot be shown, the fallback (a hidden file input) is
     * used instead and nothing is returned; a cancel gets nothing.
     */
    async pickFiles(options: OpenOptions & { fallback?: () => void } = {}): Promise<File[]> {
      let paths: string[];
      try {
        paths = await choose(options);
      } catch (error) {
        console.error('[FileDialog] Error:', errorMessage(error));
        options.fallback?.();
        return [];
      }
      const opened = await read(paths);
      for (const entry of opened) pendingFilePathMappings.set(entry.quickKey, entry.path);
      return opened.map((entry) => entry.file);
    },
  };
}

export type FileDialog = ReturnType<typeof createFileDialog>;

export const fileDialog: FileDialog = createFileDialog();
