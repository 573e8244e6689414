// Rules of the view switch: shortened names and the page-editor file list's
// pointer drag.

/** Shortens a name to at most `max` characters: first half, "...", last half. */
export function shortenName(name: string, max: number): string {
  const characters = [...name];
  if (characters.length <= max) return name;
  const keep = max - 3;
  const head = Math.ceil(keep / 2);
  const tail = Math.floor(keep / 2);
  return `${characters.slice(0, head).join('')}...${characters.slice(characters.length - tail).join('')}`;
}

/** "v<n>" for versions above 1, else nothing. */
export function versionLabel(versionNumber: number | undefined): string | null {
  return versionNumber !== undefined && versionNumber > 1 ? `v${versionNumber}` : null;
}

/** A press that moves less than this many pixels is a click. */
export const CLICK_SLOP_PX = 5;

export function isClick(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) < CLICK_SLOP_PX;
}

export interface RowBox {
  top: number;
  bottom: number;
}

/**
 * Where a dragged row lands when dropped on another row: it takes that row's
 * place, below it when the dragged row's top lies above the target's middle,
 * else above it. Answers the new index of the dragged row in the list
 * without it, i.e. the `to` of a move from `from`.
 */
export function dropIndex(from: number, target: number, draggedTop: number, targetBox: RowBox): number {
  const below = draggedTop < (targetBox.top + targetBox.bottom) / 2;
  const insertAt = below ? target + 1 : target;
  // The dragged row leaves its place first.
  return insertAt > from ? insertAt - 1 : insertAt;
}

/** Moves one entry of a list. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [item] = next.splice(from, 1);
  if (item === undefined) return next;
  next.splice(Math.max(0, Math.min(to, next.length)), 0, item);
  return next;
}
