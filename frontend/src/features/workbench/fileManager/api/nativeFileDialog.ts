// The shell's native open dialog: the chosen paths are read whole through the
// shell's file reading and handed over as files, and each path is remembered
// by quick key so that the file context can tie the file to it on disk.

import { errorMessage, invoke, isInShell } from '../../../../lib/bridge/bridge.ts';
import { shellFacilities } from '../../../../lib/bridge/shellCommands.ts';
import { createQuickKey, pendingFilePathMappings } from '../../../files/index.ts';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const DEFAULT_FILE_FILTERS: FileFilter[] = [
  { name: 'Documents', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'gif', 'tiff', 'bmp', 'html', 'zip'] },
];

export interface OpenedDiskFile {
  file: File;
  path: string;
  quickKey: string;
}

export interface OpenDialogOptions {
  multiple?: boolean;
  filters?: FileFilter[];
}

/** What the dialog gave: files, nothing (cancelled), or no dialog at all. */
export type DialogOutcome = { status: 'chosen'; files: OpenedDiskFile[] } | { status: 'cancelled' } | { status: 'unavailable' };

/** The name of a path's last component, split at "/" or "\". */
export function fileNameOfDialogPath(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  return name === '' ? 'document' : name;
}

/** A PDF by its name, in any case (REPORT.PDF too); everything else untyped. */
export function typeOfDialogName(name: string): string {
  return name.toLowerCase().endsWith('.pdf') ? 'application/pdf' : '';
}

function chosenPaths(answer: unknown): string[] {
  if (typeof answer === 'string') return [answer];
  if (Array.isArray(answer)) return answer.filter((path): path is string => typeof path === 'string');
  return [];
}

async function readChosen(path: string): Promise<OpenedDiskFile | null> {
  try {
    const bytes = await shellFacilities.readFile(path);
    const name = fileNameOfDialogPath(path);
    const file = new File([bytes], name, { type: typeOfDialogName(name) });
    return { file, path, quickKey: createQuickKey(file) };
  } catch (error) {
    console.error(`[FileDialog] Failed to read ${path}:`, errorMessage(error));
    return null;
  }
}

/** Runs the dialog and reads what was chosen; a path that cannot be read is skipped. */
export async function runOpenDialog({ multiple = true, filters = DEFAULT_FILE_FILTERS }: OpenDialogOptions = {}): Promise<DialogOutcome> {
  if (!isInShell()) return { status: 'unavailable' };
  let answer: unknown;
  try {
    console.log('[FileDialog] Opening file dialog...');
    answer = await invoke<unknown>('plugin:dialog|open', { options: { multiple, filters } });
  } catch (error) {
    console.error('[FileDialog] Error:', errorMessage(error));
    return { status: 'unavailable' };
  }
  const paths = chosenPaths(answer);
  if (paths.length === 0) {
    console.log('[FileDialog] User cancelled');
    return { status: 'cancelled' };
  }
  const read = await Promise.all(paths.map(readChosen));
  return { status: 'chosen', files: read.filter((entry): entry is OpenedDiskFile => entry !== null) };
}

/** The chosen files with their paths; empty when nothing was chosen or the dialog failed. */
export async function openFileDialog(options: OpenDialogOptions = {}): Promise<OpenedDiskFile[]> {
  const outcome = await runOpenDialog(options);
  return outcome.status === 'chosen' ? outcome.files : [];
}

export interface PickFilesOptions extends OpenDialogOptions {
  /** Used only when the dialog cannot be shown: opens the page's own file input. */
  fallback?: () => void;
  pathMappings?: Map<string, string>;
}

/**
 * Files chosen in the native dialog, their paths recorded for the file
 * context. A cancelled dialog gives nothing and no second chooser.
 */
export async function pickFiles({ fallback, pathMappings = pendingFilePathMappings, ...options }: PickFilesOptions = {}): Promise<File[]> {
  const outcome = await runOpenDialog(options);
  if (outcome.status === 'unavailable') {
    fallback?.();
    return [];
  }
  if (outcome.status === 'cancelled') return [];
  for (const { quickKey, path } of outcome.files) pathMappings.set(quickKey, path);
  return outcome.files.map((entry) => entry.file);
}
