// Moving cards: the moved cards land after the target when they came from
// before it, in front of it when they came from behind it.

import type { FileId } from '../../../files/index.ts';

export interface ReorderResult {
  order: FileId[];
  movedCount: number;
}

/**
 * The new order, or null when the source or the target is not in `ids`. The
 * moved set is `movedIds` (those present, in their order) when more than one
 * was given, else the source alone.
 */
export function reorderFileIds(ids: readonly FileId[], sourceId: FileId, targetId: FileId, movedIds: readonly FileId[] = []): ReorderResult | null {
  const sourceIndex = ids.indexOf(sourceId);
  const targetIndex = ids.indexOf(targetId);
  if (sourceIndex < 0 || targetIndex < 0) return null;
  const present = movedIds.filter((id, i) => ids.includes(id) && movedIds.indexOf(id) === i);
  const moved = movedIds.length > 1 && present.length > 0 ? present : [sourceId];
  const rest = ids.filter((id) => !moved.includes(id));
  const at = rest.indexOf(targetId);
  if (at < 0) return { order: [...rest, ...moved], movedCount: moved.length };
  const insertAt = sourceIndex < targetIndex ? at + 1 : at;
  return { order: [...rest.slice(0, insertAt), ...moved, ...rest.slice(insertAt)], movedCount: moved.length };
}
