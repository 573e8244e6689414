// What deleting a row of the file manager takes with it. A row is the newest
// version of a chain; deleting it removes that record and whatever in its own
// chain is left behind with no purpose: versions that led only to it and
// stale records that are neither newest nor have a child. A chain that still
// has another newest version keeps it and every ancestor that leads there;
// records of other chains are never touched, however stale they are.

import { chainDeletionSet, type FileId, type QuorvaneFileStub } from '../../../files/index.ts';

/**
 * The ids to delete for the row `fileId`, given every stored record. The row
 * itself is always in it (even when the list no longer holds it).
 */
export function rowDeletionSet(all: QuorvaneFileStub[], fileId: FileId): FileId[] {
  const doomed = chainDeletionSet(all, [fileId]);
  return doomed.includes(fileId) ? doomed : [fileId, ...doomed];
}
