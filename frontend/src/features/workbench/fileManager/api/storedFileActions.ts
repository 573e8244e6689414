// What the file manager does to stored records: delete a row with what only
// it kept, delete one history record, restore an older version, unzip a
// stored archive. Chains change only through the file context's versioning
// rules (the deletion set, sibling records for archive entries).

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import type { FileId, QuorvaneFileStub } from '../../../files/index.ts';
import type { ExtractWithHistoryResult } from '../../../files/zip/index.ts';
import { rowDeletionSet } from './deleteSet.ts';
import { reopenStoredFiles, type FileIntakePort } from './fileIntake.ts';
import type { RecentFileStore } from './recentFiles.ts';

/**
 * Works out what deleting the row takes with it, hands those ids to `forget`
 * (selection, histories) and deletes them one by one. A failure stops the
 * deleting and is logged; the ids are returned either way.
 */
export async function deleteRow(
  row: Pick<QuorvaneFileStub, 'id'>,
  store: Pick<RecentFileStore, 'getAllQuorvaneFileStubs' | 'deleteQuorvaneFile'>,
  forget: (ids: FileId[]) => void = () => {},
): Promise<FileId[]> {
  let ids: FileId[] = [row.id];
  try {
    ids = rowDeletionSet(await store.getAllQuorvaneFileStubs(), row.id);
    forget(ids);
    for (const id of ids) await store.deleteQuorvaneFile(id);
  } catch (error) {
    console.error('Failed to delete files from chain:', errorMessage(error));
  }
  return ids;
}

/** Deletes the rows in turn (each with what only it kept). */
export async function deleteRows(
  rows: Pick<QuorvaneFileStub, 'id'>[],
  store: Pick<RecentFileStore, 'getAllQuorvaneFileStubs' | 'deleteQuorvaneFile'>,
  forget: (ids: FileId[]) => void = () => {},
): Promise<FileId[]> {
  const deleted: FileId[] = [];
  try {
    for (const row of rows) deleted.push(...(await deleteRow(row, store, forget)));
  } catch (error) {
    console.error('Failed to delete selected files:', errorMessage(error));
  }
  return deleted;
}

/** A history row: that one record only. */
export async function deleteHistoryRecord(id: FileId, store: Pick<RecentFileStore, 'deleteQuorvaneFile'>): Promise<void> {
  try {
    await store.deleteQuorvaneFile(id);
  } catch (error) {
    console.error('Failed to delete files from chain:', errorMessage(error));
  }
}

/**
 * "Restore": the older version becomes a newest version of its chain again
 * (so it is listed, and nothing deleted later sweeps it away as an orphan)
 * and is opened in the workbench.
 */
export async function restoreVersion(
  stub: QuorvaneFileStub,
  store: Pick<RecentFileStore, 'markFileAsLeaf'>,
  port: FileIntakePort,
): Promise<void> {
  if (!(await store.markFileAsLeaf(stub.id))) throw new Error(`No stored file found for ${stub.id}`);
  await reopenStoredFiles([{ ...stub, isLeaf: true }], port);
}

export interface ArchiveExtractor {
  extractAndStoreFilesWithHistory(file: Blob, parent: QuorvaneFileStub): Promise<ExtractWithHistoryResult>;
}

/** Unzips a stored archive into sibling records; true when at least one entry was stored. */
export async function unzipStoredArchive(
  stub: QuorvaneFileStub,
  store: Pick<RecentFileStore, 'getQuorvaneFile'>,
  extractor: ArchiveExtractor,
): Promise<boolean> {
  try {
    const file = await store.getQuorvaneFile(stub.id);
    if (!file) throw new Error(`File "${stub.name}" not found in storage`);
    const result = await extractor.extractAndStoreFilesWithHistory(file, stub);
    if (result.errors.length > 0) console.warn('Errors during unzip:', result.errors);
    return result.success;
  } catch (error) {
    console.error('Failed to unzip file:', errorMessage(error));
    return false;
  }
}
