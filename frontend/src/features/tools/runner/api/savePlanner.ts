// Saving a run's results to disk: one result to its own disk path or through
// the Save As dialog, several into a chosen folder. Names from outside (the
// server's, ZIP entries) become safe base names, and a result never replaces
// another one or a file already in the folder.

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { filtersFor, folderOf, isPdfFile, joinPath, safeBaseName, type FileId, type QuorvaneFileStub } from '../../../files/index.ts';
import type { DialogFilter } from '../../../../lib/bridge/shellCommands.ts';
import { runnerText } from './texts.ts';

/** "name (n).ext" (n from 2); a name without extension gets " (n)" at its end. */
export function numberedName(name: string, n: number): string {
  const dot = name.lastIndexOf('.');
  const cut = dot > 0 ? dot : name.length;
  return `${name.slice(0, cut)} (${n})${name.slice(cut)}`;
}

/**
 * The names the results are written under in a folder: each result's safe
 * base name ("output_<position>.pdf" for one without a name); a name that an
 * earlier result took (ignoring case) gets the next free " (n)".
 */
export function folderSaveNames(names: (string | null | undefined)[]): string[] {
  const taken = new Set<string>();
  return names.map((raw, i) => {
    const base = raw && raw.trim() !== '' ? safeBaseName(raw, `output_${i + 1}.pdf`) : `output_${i + 1}.pdf`;
    let name = base;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = numberedName(base, n);
    taken.add(name.toLowerCase());
    return name;
  });
}

/** The dialog filter of a file by what it really is (its type), else by its name. */
export function filtersForFile(file: Pick<File, 'name' | 'type'>): DialogFilter[] | undefined {
  if (isPdfFile(file)) return [{ name: 'PDF', extensions: ['pdf'] }];
  if (/zip/i.test(file.type)) return [{ name: 'ZIP', extensions: ['zip'] }];
  return filtersFor(file.name);
}

/** A name that matches the file's real type: a ZIP is never offered as "x.pdf". */
export function defaultNameFor(file: Pick<File, 'name' | 'type'>): string {
  const base = safeBaseName(file.name, isPdfFile(file) ? 'document.pdf' : 'result');
  if (/zip/i.test(file.type) && !/\.zip$/i.test(base)) return `${base.replace(/\.pdf$/i, '')}.zip`;
  return base;
}

export function isFileExistsError(error: unknown): boolean {
  return /file exists|os error 17\b|EEXIST/i.test(errorMessage(error));
}

export interface SaveServices {
  showSaveDialog(request: { title?: string; defaultName?: string; folder?: string | null; filters?: DialogFilter[] }): Promise<string | null>;
  showFolderDialog(request: { title?: string; folder?: string | null }): Promise<string | null>;
  /** Replaces the file at the path. */
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  /** Writes only when nothing is at the path yet. */
  writeNewFile(path: string, bytes: Uint8Array): Promise<void>;
  fetchBytes(url: string): Promise<Uint8Array>;
}

export interface SaveTarget {
  id: FileId;
  file: File;
  stub: QuorvaneFileStub | undefined;
}

export type SaveOutcome =
  | { status: 'cancelled' }
  | { status: 'saved'; paths: { id: FileId | null; path: string }[]; renamed: { from: string; to: string }[] }
  | { status: 'failed'; reason: string; paths: { id: FileId | null; path: string }[] };

async function bytesOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

/**
 * Writes under "name", else "name (2)", "name (3)", … : the first that this
 * save has not used and that is not on disk. Answers the name used.
 */
async function writeFree(services: SaveServices, folder: string, name: string, bytes: Uint8Array, used: Set<string>, limit = 1000): Promise<string> {
  for (let n = 1; n <= limit; n++) {
    const candidate = n === 1 ? name : numberedName(name, n);
    if (used.has(candidate.toLowerCase())) continue;
    try {
      await services.writeNewFile(joinPath(folder, candidate), bytes);
      used.add(candidate.toLowerCase());
      return candidate;
    } catch (error) {
      if (!isFileExistsError(error)) throw error;
    }
  }
  throw new Error(`No free name for ${name}`);
}

/** One result: written to its own disk path without a dialog, else where the Save As dialog says. */
export async function saveOne(services: SaveServices, target: SaveTarget): Promise<SaveOutcome> {
  const known = target.stub?.localFilePath;
  try {
    if (known) {
      await services.writeFile(known, await bytesOf(target.file));
      return { status: 'saved', paths: [{ id: target.id, path: known }], renamed: [] };
    }
    const path = await services.showSaveDialog({
      title: runnerText('toolSave.saveAs', 'Save As'),
      defaultName: defaultNameFor(target.file),
      folder: null,
      filters: filtersForFile(target.file),
    });
    if (!path) return { status: 'cancelled' };
    await services.writeFile(path, await bytesOf(target.file));
    return { status: 'saved', paths: [{ id: target.id, path }], renamed: [] };
  } catch (error) {
    return { status: 'failed', reason: errorMessage(error), paths: [] };
  }
}

/** Several results into one folder the user chooses, each under its own free name. */
export async function saveToFolder(services: SaveServices, targets: SaveTarget[]): Promise<SaveOutcome> {
  const n = targets.length;
  const title = runnerText(n === 1 ? 'toolSave.folderTitleOne' : 'toolSave.folderTitleMany', n === 1 ? 'Save {{count}} file' : 'Save {{count}} files', {
    count: n,
  });
  const folder = await services.showFolderDialog({ title });
  if (!folder) return { status: 'cancelled' };
  const used = new Set<string>();
  const paths: { id: FileId | null; path: string }[] = [];
  const renamed: { from: string; to: string }[] = [];
  const failures: string[] = [];
  for (let i = 0; i < n; i++) {
    const target = targets[i]!;
    const wanted = target.file.name ? safeBaseName(target.file.name, `output_${i + 1}.pdf`) : `output_${i + 1}.pdf`;
    try {
      const written = await writeFree(services, folder, wanted, await bytesOf(target.file), used);
      paths.push({ id: target.id, path: joinPath(folder, written) });
      if (written !== (target.file.name || wanted)) renamed.push({ from: target.file.name || wanted, to: written });
    } catch (error) {
      failures.push(`${wanted}: ${errorMessage(error)}`);
    }
  }
  if (failures.length === 0) return { status: 'saved', paths, renamed };
  const list = failures.join(', ');
  const reason =
    paths.length > 0
      ? runnerText('toolSave.partial', 'Saved {{saved}}/{{total}} files. Errors: {{failures}}', { saved: paths.length, total: n, failures: list })
      : runnerText('toolSave.allFailed', 'Failed to save files: {{failures}}', { failures: list });
  return { status: 'failed', reason, paths };
}

/** Without result records: the download is fetched and written to the input's path, or where the dialog says. */
export async function saveDownload(services: SaveServices, url: string, name: string, localPath: string | null): Promise<SaveOutcome> {
  try {
    const bytes = await services.fetchBytes(url);
    if (localPath) {
      await services.writeFile(localPath, bytes);
      return { status: 'saved', paths: [{ id: null, path: localPath }], renamed: [] };
    }
    const path = await services.showSaveDialog({
      title: runnerText('toolSave.saveAs', 'Save As'),
      defaultName: name,
      folder: localPath ? folderOf(localPath) : null,
      filters: filtersFor(name),
    });
    if (!path) return { status: 'cancelled' };
    await services.writeFile(path, bytes);
    return { status: 'saved', paths: [{ id: null, path }], renamed: [] };
  } catch (error) {
    return { status: 'failed', reason: errorMessage(error), paths: [] };
  }
}
