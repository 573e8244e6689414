import type { Tile } from '@embedpdf/plugin-tiling';
import { freeBuffer } from '../../../lib/freeBuffer.ts';

/** A tile's pixels as the engine draws them. */
export interface TilePixels {
  width: number;
  height: number;
  data: Uint8ClampedArray<ArrayBuffer>;
}

/** The engine's drawing of one tile: answers once, or is aborted. */
export interface TileDrawing {
  wait(done: (pixels: TilePixels) => void, failed: (error: unknown) => void): void;
  abort(reason: unknown): void;
}

export type DrawTile = (pageIndex: number, tile: Tile) => TileDrawing;

interface Entry {
  drawing: TileDrawing;
  pixels: TilePixels | null;
  waiters: Set<(pixels: TilePixels) => void>;
}

/**
 * Has the engine draw a document's tiles as soon as the tiling plugin lists
 * them for a page in view, not when their page's element mounts: after a jump
 * the pages are rendered while their pixels are being drawn. A tile's canvas
 * takes its pixels from here; pixels no canvas took yet wait for one. A tile
 * that is no longer listed, or whose page left the view, stops drawing (and
 * its pixels go) unless a canvas is waiting for it.
 */
export class TileFeed {
  private readonly entries = new Map<string, Entry>();
  private tiles: Record<number, Tile[]> = {};
  /** The pages in view; null until the view is known (every listed page counts). */
  private inView: Set<number> | null = null;
  private live = new Set<string>();

  constructor(private readonly draw: DrawTile) {}

  /** The plugin's current tiles by page index (it keeps the last tiles of pages out of view). */
  sync(tiles: Record<number, Tile[]>): void {
    this.tiles = tiles;
    this.refresh();
  }

  /** The pages now in view. */
  show(pages: Iterable<number>): void {
    this.inView = new Set(pages);
    this.refresh();
  }

  /**
   * Calls `deliver` with the tile's pixels once they are drawn (at once when
   * they already are), drawing the tile if nothing asked for it yet. The
   * pixels are handed over once and are let go of when `deliver` returns (it
   * copies them, into a canvas). Returns a function that stops waiting.
   */
  take(pageIndex: number, tile: Tile, deliver: (pixels: TilePixels) => void): () => void {
    const entry = this.entries.get(tile.id) ?? this.begin(pageIndex, tile);
    if (entry.pixels) {
      const { pixels } = entry;
      this.entries.delete(tile.id);
      deliver(pixels);
      release(pixels);
      return () => {};
    }
    entry.waiters.add(deliver);
    return () => {
      entry.waiters.delete(deliver);
      if (entry.waiters.size === 0 && !this.live.has(tile.id) && this.entries.get(tile.id) === entry) this.drop(tile.id);
    };
  }

  /** Stops every drawing and lets go of every drawn tile (the view is gone). */
  clear(): void {
    this.tiles = {};
    this.live = new Set();
    for (const id of [...this.entries.keys()]) this.drop(id);
  }

  /** How many tiles are being drawn or wait for their canvas. */
  get size(): number {
    return this.entries.size;
  }

  private refresh(): void {
    const live = new Set<string>();
    // The pages in view only: the plugin's list holds every page it ever listed.
    const pages = this.inView ?? Object.keys(this.tiles).map(Number);
    for (const pageIndex of pages) {
      for (const tile of this.tiles[pageIndex] ?? []) {
        if (tile.isFallback || tile.status === 'ready') continue;
        live.add(tile.id);
        if (!this.entries.has(tile.id)) this.begin(pageIndex, tile);
      }
    }
    this.live = live;
    for (const [id, entry] of [...this.entries]) if (!live.has(id) && entry.waiters.size === 0) this.drop(id);
  }

  private begin(pageIndex: number, tile: Tile): Entry {
    const entry: Entry = { drawing: this.draw(pageIndex, tile), pixels: null, waiters: new Set() };
    this.entries.set(tile.id, entry);
    entry.drawing.wait(
      (pixels) => {
        if (this.entries.get(tile.id) !== entry) return;
        if (entry.waiters.size === 0) {
          entry.pixels = pixels;
          return;
        }
        this.entries.delete(tile.id);
        for (const deliver of entry.waiters) deliver(pixels);
        release(pixels);
      },
      () => {
        if (this.entries.get(tile.id) === entry) this.entries.delete(tile.id);
      },
    );
    return entry;
  }

  private drop(id: string): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    this.entries.delete(id);
    if (!entry.pixels) entry.drawing.abort('tile no longer shown');
  }
}

/**
 * Gives a tile's pixel memory back at once rather than at the next garbage
 * collection (2.4 MB a tile; a scroll through a long document draws
 * thousands), where the web view can detach a buffer.
 */
function release(pixels: TilePixels): void {
  freeBuffer(pixels.data.buffer);
}

/** The least time between two tile lists the viewer asks for itself while the view scrolls, ms. */
export const EARLY_TILES_INTERVAL_MS = 50;

/**
 * Whether the view's tiles are worth working out now rather than at the end
 * of the tiling plugin's 50 ms wait after a scroll: a page in view has no
 * tiles yet (a jump, or a page coming into view), and no early list was made
 * in the last EARLY_TILES_INTERVAL_MS.
 */
export function tilesWantedEarly(visiblePages: readonly number[], tiles: Record<number, Tile[]>, sinceLastEarly: number): boolean {
  if (sinceLastEarly < EARLY_TILES_INTERVAL_MS) return false;
  return visiblePages.some((pageIndex) => !(tiles[pageIndex]?.length));
}

/**
 * Where to look ahead of a steady scroll, as a scroll offset: half a view
 * further in the direction the view moved since the last scroll event, so
 * that the page about to come into view is drawn before it does. None for
 * the first event, no move, or a move of more than a view (a jump: nothing
 * says where the reader goes next).
 */
export function lookAheadOffset(previousTop: number | null, top: number, viewHeight: number): number | null {
  if (previousTop === null || viewHeight <= 0) return null;
  const moved = top - previousTop;
  if (moved === 0 || Math.abs(moved) > viewHeight) return null;
  return Math.max(0, top + Math.sign(moved) * (viewHeight / 2));
}

