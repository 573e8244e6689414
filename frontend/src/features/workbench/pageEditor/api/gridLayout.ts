// The page grid's geometry, zoom steps, where a dragged page would land, and
// which cards a rubber band touches. Plain numbers in CSS pixels.

export const CARD_WIDTH_REM = 20;
export const CARD_HEIGHT_REM = 21.5;
export const GAP_REM = 1.5;

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 3;
export const ZOOM_STEP = 0.1;

/** Wheel movement (summed) that zooms one step. */
export const WHEEL_ZOOM_THRESHOLD = 10;

export interface GridMetrics {
  cardWidth: number;
  cardHeight: number;
  gap: number;
  columns: number;
  rowHeight: number;
}

export function gridMetrics(width: number, zoom: number, remPx = 16): GridMetrics {
  const cardWidth = CARD_WIDTH_REM * remPx * zoom;
  const cardHeight = CARD_HEIGHT_REM * remPx * zoom;
  const gap = GAP_REM * remPx * zoom;
  const columns = Math.max(1, Math.floor((width - gap) / (cardWidth + gap)));
  return { cardWidth, cardHeight, gap, columns, rowHeight: cardHeight + gap };
}

/** Rows rendered beyond the visible ones. */
export function overscanRows(pageCount: number): number {
  return pageCount > 1000 ? 12 : 8;
}

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(zoom * 10) / 10));
}

export function zoomIn(zoom: number): number {
  return clampZoom(zoom + ZOOM_STEP);
}

export function zoomOut(zoom: number): number {
  return clampZoom(zoom - ZOOM_STEP);
}

export type ZoomKeyAction = 'in' | 'out' | 'reset' | null;

/** Ctrl or Cmd with "=" or "+", "-" or "_", or "0". */
export function zoomKeyAction(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): ZoomKeyAction {
  if (!event.ctrlKey && !event.metaKey) return null;
  if (event.key === '=' || event.key === '+') return 'in';
  if (event.key === '-' || event.key === '_') return 'out';
  if (event.key === '0') return 'reset';
  return null;
}

/** Sums Ctrl-wheel movement; answers a zoom step once the sum reaches the threshold, then counts again. */
export class WheelZoom {
  private sum = 0;

  add(deltaY: number): 'in' | 'out' | null {
    this.sum += deltaY;
    if (this.sum <= -WHEEL_ZOOM_THRESHOLD) {
      this.sum = 0;
      return 'in';
    }
    if (this.sum >= WHEEL_ZOOM_THRESHOLD) {
      this.sum = 0;
      return 'out';
    }
    return null;
  }
}

export interface CardBox {
  /** Index of the page in the document. */
  index: number;
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface DropPlace {
  /** The gap the page goes into: 0 before the first page, n after the last. */
  gapIndex: number;
  /** Where to draw the gap line. */
  lineX: number;
  lineTop: number;
  lineHeight: number;
}

/**
 * Where a drop at (x, y) lands among the shown cards: the row whose vertical
 * centre is nearest, then the card in it whose horizontal centre is nearest;
 * before or after that card by the half the pointer is over, left of the
 * row's first card before it, right of its last after it.
 */
export function dropPlace(cards: readonly CardBox[], x: number, y: number): DropPlace | null {
  if (cards.length === 0) return null;
  const rows = new Map<number, CardBox[]>();
  for (const card of cards) {
    const centre = Math.round(card.top + card.height / 2);
    rows.set(centre, [...(rows.get(centre) ?? []), card]);
  }
  let row: CardBox[] = [];
  let best = Infinity;
  for (const [centre, members] of rows) {
    const distance = Math.abs(centre - y);
    if (distance < best) {
      best = distance;
      row = members;
    }
  }
  row = [...row].sort((a, b) => a.left - b.left);
  const first = row[0]!;
  const last = row[row.length - 1]!;
  let card = first;
  let after: boolean;
  if (x < first.left) {
    after = false;
  } else if (x > last.left + last.width) {
    card = last;
    after = true;
  } else {
    let nearest = Infinity;
    for (const candidate of row) {
      const distance = Math.abs(candidate.left + candidate.width / 2 - x);
      if (distance < nearest) {
        nearest = distance;
        card = candidate;
      }
    }
    after = x > card.left + card.width / 2;
  }
  const neighbour = row[row.indexOf(card) + (after ? 1 : -1)];
  const edge = after ? card.left + card.width : card.left;
  // Midway between the two cards, or just beside a card at the end of its row.
  const lineX = neighbour ? (edge + (after ? neighbour.left : neighbour.left + neighbour.width)) / 2 : edge + (after ? 4 : -4);
  return { gapIndex: card.index + (after ? 1 : 0), lineX, lineTop: card.top, lineHeight: card.height };
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function rectFromPoints(x1: number, y1: number, x2: number, y2: number): Rect {
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), right: Math.max(x1, x2), bottom: Math.max(y1, y2) };
}

/** Cards the band touches. */
export function cardsInBand(cards: readonly CardBox[], band: Rect): number[] {
  return cards
    .filter((card) => card.left <= band.right && card.left + card.width >= band.left && card.top <= band.bottom && card.top + card.height >= band.top)
    .map((card) => card.index);
}

/**
 * The target index for moving `moving` pages (document indexes) into gap
 * `gapIndex`: for one page, the gap itself (the move command subtracts one
 * when the page came from before it); for several, the gap's index among
 * the pages that stay.
 */
export function moveTarget(gapIndex: number, moving: readonly number[]): number {
  if (moving.length <= 1) return gapIndex;
  return gapIndex - moving.filter((index) => index < gapIndex).length;
}

/** Horizontal position of a split line after the card at `index` (grid coordinates). */
export function splitLineX(index: number, metrics: GridMetrics): number {
  const column = index % metrics.columns;
  const cardRight = column * (metrics.cardWidth + metrics.gap) + metrics.cardWidth;
  // Midway to the next card when it shares the row, else half a gap to the right: the same place.
  return cardRight + metrics.gap / 2;
}
