// Which encrypted file the unlock prompt asks for: one at a time, each file
// once, never again after a skip unless the user asks.

import type { FileId, QuorvaneFileStub } from '../api/types.ts';

export interface UnlockQueueState {
  queue: FileId[];
  current: FileId | null;
  skipped: ReadonlySet<FileId>;
  /** Files that joined the queue at some point: none joins twice by itself. */
  seen: ReadonlySet<FileId>;
}

export const initialUnlockQueue: UnlockQueueState = { queue: [], current: null, skipped: new Set(), seen: new Set() };

export function isEncryptedStub(stub: QuorvaneFileStub | undefined): boolean {
  return stub?.processedFile?.isEncrypted === true;
}

function promote(state: UnlockQueueState): UnlockQueueState {
  if (state.current !== null || state.queue.length === 0) return state;
  const [current, ...queue] = state.queue;
  return { ...state, current: current ?? null, queue };
}

/** The open files changed: encrypted first versions join the queue; closed files leave it. */
export function observeFiles(state: UnlockQueueState, stubs: QuorvaneFileStub[]): UnlockQueueState {
  const present = new Set(stubs.map((stub) => stub.id));
  let queue = state.queue.filter((id) => present.has(id));
  let seen = state.seen;
  for (const stub of stubs) {
    if ((stub.versionNumber ?? 1) > 1 || !isEncryptedStub(stub)) continue;
    if (seen.has(stub.id) || state.skipped.has(stub.id) || state.current === stub.id) continue;
    seen = new Set(seen).add(stub.id);
    queue = [...queue, stub.id];
  }
  const current = state.current !== null && present.has(state.current) ? state.current : null;
  const next = { ...state, queue, seen, current };
  const changed =
    next.current !== state.current || next.seen !== state.seen || queue.length !== state.queue.length || queue.some((id, i) => id !== state.queue[i]);
  return changed ? promote(next) : state;
}

export function skipCurrent(state: UnlockQueueState): UnlockQueueState {
  if (state.current === null) return state;
  return promote({ ...state, skipped: new Set(state.skipped).add(state.current), current: null });
}

/** The card's lock button: ask for this file now; a file asked for before goes back to the head of the queue. */
export function openFor(state: UnlockQueueState, id: FileId, stub: QuorvaneFileStub | undefined): UnlockQueueState {
  if (!isEncryptedStub(stub) || state.current === id) return state;
  const skipped = new Set(state.skipped);
  skipped.delete(id);
  const queue = state.queue.filter((queued) => queued !== id);
  if (state.current !== null) queue.unshift(state.current);
  return { ...state, skipped, queue, current: id, seen: new Set(state.seen).add(id) };
}

export function finishCurrent(state: UnlockQueueState): UnlockQueueState {
  return promote({ ...state, current: null });
}
