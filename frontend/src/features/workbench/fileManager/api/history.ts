// A stored file's version history: the records that lead to it, found by
// walking `parentFileId` from the file to its first version.

import type { FileId, QuorvaneFileStub } from '../../../files/index.ts';

/**
 * The file and its ancestors, oldest first. A parent that is no longer stored
 * ends the walk; a loop in damaged records ends it too, instead of walking
 * for ever.
 */
export function historyChain(all: QuorvaneFileStub[], fileId: FileId): QuorvaneFileStub[] {
  const byId = new Map(all.map((stub) => [stub.id, stub]));
  const start = byId.get(fileId);
  if (!start) throw new Error(`No stored file found for ${fileId}`);
  const chain: QuorvaneFileStub[] = [];
  const seen = new Set<FileId>();
  for (let stub: QuorvaneFileStub | undefined = start; stub && !seen.has(stub.id); ) {
    seen.add(stub.id);
    chain.push(stub);
    stub = stub.parentFileId === undefined ? undefined : byId.get(stub.parentFileId);
  }
  return chain.sort((a, b) => a.versionNumber - b.versionNumber);
}

/** The rows of a history block: the ancestors other than the file itself, newest first. */
export function historyRows(chain: QuorvaneFileStub[], fileId: FileId): QuorvaneFileStub[] {
  return chain.filter((stub) => stub.id !== fileId).reverse();
}

/** A history is worth showing only for a newest version above 1. */
export function hasHistory(stub: Pick<QuorvaneFileStub, 'versionNumber'>): boolean {
  return (stub.versionNumber ?? 1) > 1;
}
