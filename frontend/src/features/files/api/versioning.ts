// The rules of version chains, in one place. A chain is the records sharing
// an `originalFileId`, linked by `parentFileId`; its newest versions carry
// `isLeaf`. Whatever changes chains (tool outputs, undo, unzip, deletion)
// goes through here, so that no chain is ever left without a newest version
// and no record is demoted before its child is stored.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { createQuickKey } from './quorvaneFile.ts';
import type { FileId, ProcessedFile, QuorvaneFileStub, ToolOperation } from './types.ts';

/** What the rules need of the file store. */
export interface VersionStore {
  storeQuorvaneFile(file: File, stub: QuorvaneFileStub): Promise<void>;
  markFileAsProcessed(id: FileId): Promise<boolean>;
  markFileAsLeaf(id: FileId): Promise<boolean>;
  deleteQuorvaneFile(id: FileId): Promise<void>;
  getAllQuorvaneFileStubs(): Promise<QuorvaneFileStub[]>;
}

/** Version 1 of a new chain. */
export function createNewStub(file: File, id: FileId, thumbnailUrl?: string, processedFile?: ProcessedFile): QuorvaneFileStub {
  return {
    id,
    name: file.name,
    size: file.size,
    type: file.type,
    lastModified: file.lastModified,
    quickKey: createQuickKey(file),
    createdAt: Date.now(),
    thumbnailUrl,
    processedFile,
    isLeaf: true,
    versionNumber: 1,
    originalFileId: id,
    toolHistory: [],
  };
}

/**
 * The next version of `parent`, made by `operation` into `file`. It keeps the
 * parent's disk path and is then marked changed; when one input does not
 * become exactly one output, `applyDiskPathRule` takes the path away again.
 */
export function createChildStub(
  parent: QuorvaneFileStub,
  operation: ToolOperation,
  file: File,
  id: FileId,
  thumbnailUrl?: string,
  processedFile?: ProcessedFile,
): QuorvaneFileStub {
  const { processedFile: _dropped, ...inherited } = parent;
  const child: QuorvaneFileStub = {
    ...inherited,
    id,
    versionNumber: (parent.versionNumber ?? 1) + 1,
    parentFileId: parent.id,
    originalFileId: parent.originalFileId ?? parent.id,
    toolHistory: [...(parent.toolHistory ?? []), operation],
    createdAt: Date.now(),
    isLeaf: true,
    name: file.name,
    size: file.size,
    type: file.type,
    lastModified: file.lastModified,
    quickKey: createQuickKey(file),
    thumbnailUrl,
    processedFile,
    blobUrl: undefined,
    insertAfterPageId: undefined,
  };
  if (parent.localFilePath) child.isDirty = true;
  else delete child.isDirty;
  return child;
}

/** An entry of an unzipped archive: a sibling of the archive in its chain (same parent, version and history). */
export function siblingStub(archive: QuorvaneFileStub, file: File, id: FileId, thumbnailUrl?: string): QuorvaneFileStub {
  return {
    ...createNewStub(file, id, thumbnailUrl),
    originalFileId: archive.originalFileId ?? archive.id,
    parentFileId: archive.parentFileId,
    versionNumber: archive.versionNumber ?? 1,
    toolHistory: [...(archive.toolHistory ?? [])],
  };
}

/**
 * Only an output that is the one result of one input stays tied to the
 * input's file on disk; outputs of a split or a merge start unsaved, so that
 * saving them never writes several files over one.
 */
export function applyDiskPathRule(inputCount: number, outputs: QuorvaneFileStub[]): QuorvaneFileStub[] {
  if (inputCount === 1 && outputs.length === 1) return outputs;
  return outputs.map((stub) => {
    if (stub.localFilePath === undefined && stub.isDirty === undefined) return stub;
    const { localFilePath: _path, isDirty: _dirty, ...rest } = stub;
    return rest;
  });
}

/** Inputs that may stop being newest: those that are the parent of a stored output. */
export function demotableInputs(inputIds: FileId[], storedOutputs: QuorvaneFileStub[]): FileId[] {
  const parents = new Set(storedOutputs.map((stub) => stub.parentFileId).filter((id) => id !== undefined));
  return inputIds.filter((id) => parents.has(id));
}

export interface ConsumeOutcome {
  stored: FileId[];
  failed: FileId[];
  demoted: FileId[];
}

/**
 * Stores a tool's outputs, then demotes their parents. When any output could
 * not be stored, no input is demoted: the inputs stay newest.
 */
export async function persistConsume(
  store: VersionStore,
  inputIds: FileId[],
  outputs: { file: File; stub: QuorvaneFileStub }[],
): Promise<ConsumeOutcome> {
  const results = await Promise.all(
    outputs.map(async ({ file, stub }) => {
      try {
        await store.storeQuorvaneFile(file, stub);
        return true;
      } catch (error) {
        console.error('Failed to persist output file to fileStorage:', errorMessage(error));
        return false;
      }
    }),
  );
  const stored = outputs.filter((_, i) => results[i]).map((output) => output.stub);
  const failed = outputs.filter((_, i) => !results[i]).map((output) => output.stub.id);
  if (failed.length > 0) return { stored: stored.map((stub) => stub.id), failed, demoted: [] };
  const demoted: FileId[] = [];
  for (const id of demotableInputs(inputIds, stored)) {
    try {
      if (await store.markFileAsProcessed(id)) demoted.push(id);
    } catch {
      // An input that stays newest is no harm.
    }
  }
  return { stored: stored.map((stub) => stub.id), failed, demoted };
}

/**
 * Undoes a consume in storage: the inputs become newest first, then the
 * outputs are deleted. A failed deletion fails the undo; the inputs are
 * newest by then, so their chains keep a newest version either way.
 */
export async function persistUndo(store: VersionStore, inputIds: FileId[], outputIds: FileId[]): Promise<void> {
  for (const id of inputIds) {
    try {
      await store.markFileAsLeaf(id);
    } catch {
      // Not stored (or unreadable): nothing to mark.
    }
  }
  for (const id of outputIds) {
    try {
      await store.deleteQuorvaneFile(id);
    } catch (error) {
      console.error('Failed to delete file from IndexedDB:', errorMessage(error));
      throw error;
    }
  }
}

/**
 * The ids to delete so that `ids` go and nothing in their chains is left
 * that is neither newest nor has a child: ancestors that only led to a
 * deleted version go with it; records of other chains are never touched.
 */
export function chainDeletionSet(all: QuorvaneFileStub[], ids: FileId[]): FileId[] {
  const byId = new Map(all.map((stub) => [stub.id, stub]));
  const doomed = new Set(ids.filter((id) => byId.has(id)));
  const chains = new Set(Array.from(doomed, (id) => byId.get(id)!.originalFileId ?? id));
  const members = all.filter((stub) => chains.has(stub.originalFileId ?? stub.id));
  for (let changed = true; changed; ) {
    changed = false;
    for (const stub of members) {
      if (doomed.has(stub.id) || stub.isLeaf) continue;
      const hasChild = all.some((other) => other.parentFileId === stub.id && !doomed.has(other.id));
      if (!hasChild) {
        doomed.add(stub.id);
        changed = true;
      }
    }
  }
  return Array.from(doomed);
}

/** Deletes `ids` from storage with their orphaned ancestors; failures are passed on. */
export async function deleteFromStorage(store: VersionStore, ids: FileId[]): Promise<FileId[]> {
  const all = await store.getAllQuorvaneFileStubs();
  const known = new Set(all.map((stub) => stub.id));
  const doomed = chainDeletionSet(all, ids);
  // Ids no longer listed (already gone, or unreadable records) are deleted as asked.
  for (const id of ids) if (!known.has(id) && !doomed.includes(id)) doomed.push(id);
  for (const id of doomed) await store.deleteQuorvaneFile(id);
  return doomed;
}

/**
 * Stores new files all or nothing: when one cannot be stored, the ones
 * already stored are deleted again and the failure is passed on.
 */
export async function persistAllOrNone(store: VersionStore, outputs: { file: File; stub: QuorvaneFileStub }[]): Promise<void> {
  const stored: FileId[] = [];
  try {
    for (const { file, stub } of outputs) {
      await store.storeQuorvaneFile(file, stub);
      stored.push(stub.id);
    }
  } catch (error) {
    for (const id of stored) {
      try {
        await store.deleteQuorvaneFile(id);
      } catch (cleanupError) {
        console.error('Failed to delete file from IndexedDB:', errorMessage(cleanupError));
      }
    }
    throw error;
  }
}
