// Saving stored files to disk, alone or as one ZIP, through the save service.
// Names come from records (and so from outside): a default save name is
// always a bare file name (`safeBaseName`).

import { safeBaseName, type FileId, type QuorvaneFileStub, type SaveResult, type SaveToDiskService } from '../../../files/index.ts';

export interface DownloadDeps {
  /** The stored bytes of a record; null when they are gone. */
  getFile(id: FileId): Promise<File | null>;
  createZipFromFiles(files: File[], zipName: string): Promise<{ zipFile: File }>;
  save: SaveToDiskService;
}

export interface DownloadOptions {
  forceZip?: boolean;
  multipleAsIndividual?: boolean;
  zipFilename?: string;
}

/** "20250102T030405" for 2025-01-02 03:04:05 UTC. */
export function zipTimestamp(date = new Date()): string {
  return date.toISOString().slice(0, 19).replace(/[:-]/g, '');
}

/** A save that failed becomes an error, so that callers report it; a cancelled dialog is no failure. */
async function saveOrThrow(save: SaveToDiskService, file: File, name: string, localFilePath: string | null): Promise<SaveResult> {
  const result = await save.saveToDisk(file, safeBaseName(name), localFilePath);
  if (result.status === 'failed') throw new Error(result.error);
  return result;
}

/** Saves one stored file, to the record's disk path when it has one. */
export async function downloadStoredFile(
  stub: Pick<QuorvaneFileStub, 'id' | 'name' | 'localFilePath'>,
  deps: DownloadDeps,
): Promise<SaveResult> {
  const file = await deps.getFile(stub.id);
  if (!file) throw new Error(`File "${stub.name}" not found in storage`);
  return saveOrThrow(deps.save, file, stub.name, stub.localFilePath ?? null);
}

/** Saves stored files: one alone, each in turn, or all in one ZIP. */
export async function downloadFiles(
  stubs: Pick<QuorvaneFileStub, 'id' | 'name' | 'localFilePath'>[],
  options: DownloadOptions,
  deps: DownloadDeps,
): Promise<SaveResult[]> {
  if (stubs.length === 0) throw new Error('No files provided for download');
  if (stubs.length === 1 && !options.forceZip) return [await downloadStoredFile(stubs[0]!, deps)];
  if (options.multipleAsIndividual) {
    const results: SaveResult[] = [];
    for (const stub of stubs) results.push(await downloadStoredFile(stub, deps));
    return results;
  }
  const files: File[] = [];
  for (const stub of stubs) {
    const file = await deps.getFile(stub.id);
    if (file) files.push(file);
  }
  if (files.length === 0) throw new Error('No valid files found in storage for ZIP download');
  const zipName = safeBaseName(options.zipFilename ?? `files-${zipTimestamp()}.zip`, `files-${zipTimestamp()}.zip`);
  const { zipFile } = await deps.createZipFromFiles(files, zipName);
  return [await saveOrThrow(deps.save, zipFile, zipName, null)];
}
