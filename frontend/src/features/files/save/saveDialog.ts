// The native save and folder dialogs of the shell's dialog facility. A dialog
// that cannot be shown is logged and counts as cancelled.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellFacilities, type DialogFilter } from '../../../lib/bridge/shellCommands.ts';

export interface SaveDialogRequest {
  title?: string;
  /** The name offered; only its base name is used. */
  defaultName?: string;
  /** The folder the dialog opens in. */
  folder?: string | null;
  filters?: DialogFilter[];
}

type DialogFacilities = Pick<typeof shellFacilities, 'saveDialog' | 'openDialog'>;

// eslint-disable-next-line no-control-regex -- control characters are what it removes
const CONTROL_OR_BIDI = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const MAX_NAME_BYTES = 255;

/**
 * A name that is safe to offer as a file's base name: no separators, NUL,
 * control or direction characters, not "." or "..", and not too long for a
 * file system (the extension is kept when shortening).
 */
export function safeBaseName(name: string, fallback = 'document.pdf'): string {
  let base = name.split(/[\\/]/).pop() ?? '';
  base = base.replace(CONTROL_OR_BIDI, '').trim();
  if (base === '' || base === '.' || base === '..') return fallback;
  const encoder = new TextEncoder();
  if (encoder.encode(base).length > MAX_NAME_BYTES) {
    const dot = base.lastIndexOf('.');
    const extension = dot > 0 && base.length - dot <= 10 ? base.slice(dot) : '';
    // Every character takes at least one byte: cut to that many first.
    const stem = [...base.slice(0, base.length - extension.length)].slice(0, MAX_NAME_BYTES - extension.length);
    while (stem.length > 1 && encoder.encode(stem.join('') + extension).length > MAX_NAME_BYTES) stem.pop();
    base = stem.join('') + extension;
  }
  return base;
}

/** The folder part of a path ("" when it has none). */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : cut === 0 ? path.slice(0, 1) : '';
}

/** The dialog filter matching a name's extension: PDF and ZIP are named; others get none. */
export function filtersFor(name: string): DialogFilter[] | undefined {
  const extension = /\.([A-Za-z0-9]+)$/.exec(name)?.[1]?.toLowerCase();
  if (extension === 'pdf') return [{ name: 'PDF', extensions: ['pdf'] }];
  if (extension === 'zip') return [{ name: 'ZIP', extensions: ['zip'] }];
  return undefined;
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : `${folder}/${name}`;
}

export function createSaveDialog(facilities: DialogFacilities = shellFacilities) {
  return {
    /** The chosen path, or null when cancelled or the dialog could not be shown. */
    async showSaveDialog(request: SaveDialogRequest = {}): Promise<string | null> {
      const name = request.defaultName === undefined ? undefined : safeBaseName(request.defaultName);
      const defaultPath = name && request.folder ? joinPath(request.folder, name) : name;
      try {
        const path = await facilities.saveDialog({
          title: request.title ?? 'Save As',
          ...(defaultPath ? { defaultPath } : {}),
          ...(request.filters ? { filters: request.filters } : {}),
        });
        return typeof path === 'string' && path !== '' ? path : null;
      } catch (error) {
        console.error('[SaveDialog] Failed to show dialog:', errorMessage(error));
        return null;
      }
    },

    /** One folder chosen with the open dialog, or null. */
    async showFolderDialog(request: { title?: string; folder?: string | null } = {}): Promise<string | null> {
      try {
        const path = await facilities.openDialog({
          ...(request.title ? { title: request.title } : {}),
          ...(request.folder ? { defaultPath: request.folder } : {}),
          directory: true,
          multiple: false,
        });
        return typeof path === 'string' && path !== '' ? path : null;
      } catch (error) {
        console.error('[SaveDialog] Failed to show dialog:', errorMessage(error));
        return null;
      }
    },
  };
}

export type SaveDialog = ReturnType<typeof createSaveDialog>;

export const saveDialog: SaveDialog = createSaveDialog();

