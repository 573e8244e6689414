// The page editor's files: their order, which of them are selected (at most
// 20) and the colour each keeps while it stays open.

import { renumber } from './documentBuilder.ts';
import type { EditorPage } from './types.ts';

export const MAX_PAGE_EDITOR_FILES = 20;

export const FILE_COLOURS = [
  'rgb(59, 130, 246)',
  'rgb(16, 185, 129)',
  'rgb(139, 92, 246)',
  'rgb(6, 182, 212)',
  'rgb(20, 184, 166)',
  'rgb(99, 102, 241)',
  'rgb(244, 114, 182)',
  'rgb(251, 146, 60)',
  'rgb(234, 179, 8)',
  'rgb(132, 204, 22)',
  'rgb(248, 113, 113)',
  'rgb(168, 85, 247)',
  'rgb(236, 72, 153)',
  'rgb(245, 158, 11)',
  'rgb(34, 197, 94)',
  'rgb(14, 165, 233)',
  'rgb(239, 68, 68)',
  'rgb(168, 162, 158)',
  'rgb(251, 191, 36)',
  'rgb(192, 132, 252)',
] as const;

export function fileColour(index: number): string {
  const colour = Number.isInteger(index) ? FILE_COLOURS[index] : undefined;
  if (colour !== undefined) return colour;
  console.warn(`File index ${index} out of range, using default color`);
  return FILE_COLOURS[0];
}

/**
 * Colour indexes for the files in `order`: a file keeps its index while it
 * stays; a file new to the list takes the number of files already holding one.
 */
export function assignColourIndexes(previous: ReadonlyMap<string, number>, order: readonly string[]): Map<string, number> {
  const next = new Map<string, number>();
  for (const id of order) {
    const kept = previous.get(id);
    if (kept !== undefined) next.set(id, kept);
  }
  for (const id of order) if (!next.has(id)) next.set(id, next.size);
  return next;
}

/** Open file ids appended to the order; closed files leave it; kept files keep their place. */
export function syncFileOrder(order: readonly string[], openIds: readonly string[]): string[] {
  const open = new Set(openIds);
  const kept = order.filter((id) => open.has(id));
  const known = new Set(kept);
  return [...kept, ...openIds.filter((id) => !known.has(id))];
}

export type SelectionOutcome = { selected: string[]; message: null } | { selected: string[]; message: 'tooMany' | 'firstOnly' };

/** Turns one file on or off; a 21st file is refused. */
export function setFileSelected(selected: readonly string[], id: string, on: boolean): SelectionOutcome {
  if (!on) return { selected: selected.filter((other) => other !== id), message: null };
  if (selected.includes(id)) return { selected: [...selected], message: null };
  if (selected.length >= MAX_PAGE_EDITOR_FILES) return { selected: [...selected], message: 'tooMany' };
  return { selected: [...selected, id], message: null };
}

/** Every file, or the first 20 of them. */
export function selectAllFiles(ids: readonly string[]): SelectionOutcome {
  if (ids.length <= MAX_PAGE_EDITOR_FILES) return { selected: [...ids], message: null };
  return { selected: ids.slice(0, MAX_PAGE_EDITOR_FILES), message: 'firstOnly' };
}

function move<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item!);
  return out;
}

/**
 * Moves a file in the order and, with it, its pages as one block: moving
 * forward the block goes after the last page of any file at or before the
 * target position; moving back, before the first page of the target file.
 */
export function reorderFiles(
  order: readonly string[],
  from: number,
  to: number,
  pages: readonly EditorPage[] | null,
): { order: string[]; pages: EditorPage[] | null } {
  if (from < 0 || from >= order.length || to < 0 || to >= order.length || from === to) {
    return { order: [...order], pages: pages ? [...pages] : null };
  }
  const moved = order[from]!;
  const newOrder = move(order, from, to);
  if (!pages) return { order: newOrder, pages: null };
  const block = pages.filter((p) => p.originalFileId === moved);
  const rest = pages.filter((p) => p.originalFileId !== moved);
  let at: number;
  if (to > from) {
    const before = new Set(order.slice(0, to + 1).filter((id) => id !== moved));
    let last = -1;
    rest.forEach((p, i) => {
      if (p.originalFileId !== undefined && before.has(p.originalFileId)) last = i;
    });
    at = last + 1;
  } else {
    const target = order[to]!;
    const first = rest.findIndex((p) => p.originalFileId === target);
    at = first >= 0 ? first : 0;
  }
  return { order: newOrder, pages: renumber([...rest.slice(0, at), ...block, ...rest.slice(at)]) };
}

/** The order in which files first appear among the pages; files without pages keep their place after them. */
export function fileOrderFromPages(pages: readonly EditorPage[], order: readonly string[]): string[] {
  const seen: string[] = [];
  for (const p of pages) if (p.originalFileId !== undefined && !seen.includes(p.originalFileId)) seen.push(p.originalFileId);
  const inOrder = new Set(order);
  const fromPages = seen.filter((id) => inOrder.has(id));
  const listed = new Set(fromPages);
  return [...fromPages, ...order.filter((id) => !listed.has(id))];
}
