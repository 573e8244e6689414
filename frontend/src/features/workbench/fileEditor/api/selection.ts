// The file editor's selection rules. In tool mode a tool may limit how many
// files it takes; the selection then never holds more than that many, the
// oldest selected giving way to the newest.

import type { FileId } from '../../../files/index.ts';

/** No limit. */
export const UNLIMITED = Number.POSITIVE_INFINITY;

/** The selection limit: the tool's `maxFiles` in tool mode when it is a number of 0 or more. */
export function selectionLimit(toolMode: boolean, maxFiles: unknown): number {
  if (!toolMode || typeof maxFiles !== 'number' || !Number.isFinite(maxFiles) || maxFiles < 0) return UNLIMITED;
  return Math.floor(maxFiles);
}

/** The last `limit` ids when there are more. */
export function trimSelection(selected: FileId[], limit: number): FileId[] {
  return selected.length > limit ? selected.slice(selected.length - limit) : selected;
}

/** Clicking a card: only cards in the list count. */
export function toggleFileSelection(selected: FileId[], id: FileId, presentIds: readonly FileId[], limit: number): FileId[] {
  if (!presentIds.includes(id)) return selected;
  if (selected.includes(id)) return selected.filter((other) => other !== id);
  if (limit === 1) return [id];
  if (limit <= 0) return selected;
  if (selected.length >= limit) return [...selected.slice(selected.length - limit + 1), id];
  return [...selected, id];
}

/** "Select All": the last `limit` files in display order. */
export function selectAllFiles(displayIds: readonly FileId[], limit: number): FileId[] {
  return trimSelection([...displayIds], limit);
}
