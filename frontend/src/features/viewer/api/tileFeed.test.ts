import { TilingPluginPackage, type Tile, type TilingState } from '@embedpdf/plugin-tiling';
import { describe, expect, it } from 'vitest';
import { tileStatusAction } from '../components/TileCanvasLayer.tsx';
import { lookAheadOffset, TileFeed, tilesWantedEarly, type TileDrawing, type TilePixels } from './tileFeed.ts';

const tile = (id: string, status: Tile['status'] = 'queued', isFallback = false): Tile => ({
  id,
  status,
  isFallback,
  srcScale: 1,
  col: 0,
  row: 0,
  screenRect: { origin: { x: 0, y: 0 }, size: { width: 2, height: 2 } },
  pageRect: { origin: { x: 0, y: 0 }, size: { width: 2, height: 2 } },
});

const pixels = (): TilePixels => ({ width: 2, height: 2, data: new Uint8ClampedArray(16) });

/** An engine whose drawings finish when the test says. */
function fakeEngine() {
  const drawings = new Map<string, { finish: () => void; fail: () => void; aborted: boolean }>();
  const asked: string[] = [];
  const draw = (pageIndex: number, t: Tile): TileDrawing => {
    asked.push(`${pageIndex}:${t.id}`);
    let done: ((p: TilePixels) => void) | null = null;
    let failed: ((e: unknown) => void) | null = null;
    const record = { finish: () => done?.(pixels()), fail: () => failed?.(new Error('engine')), aborted: false };
    drawings.set(t.id, record);
    return {
      wait: (ok, err) => {
        done = ok;
        failed = err;
      },
      abort: () => {
        record.aborted = true;
      },
    };
  };
  return { draw, drawings, asked };
}

describe('the tile feed', () => {
  it('draws listed tiles once, before any canvas asks, and hands the pixels to the canvas that comes later', () => {
    const engine = fakeEngine();
    const feed = new TileFeed(engine.draw);
    feed.sync({ 4: [tile('a'), tile('b')], 5: [tile('old', 'ready', true), tile('done', 'ready')] });
    feed.sync({ 4: [tile('a', 'rendering'), tile('b')] });
    expect(engine.asked).toEqual(['4:a', '4:b']);
    engine.drawings.get('a')!.finish();
    const got: TilePixels[] = [];
    feed.take(4, tile('a'), (p) => got.push(p));
    expect(got).toHaveLength(1);
    // A canvas that waits gets the pixels when they come.
    feed.take(4, tile('b'), (p) => got.push(p));
    engine.drawings.get('b')!.finish();
    expect(got).toHaveLength(2);
    expect(feed.size).toBe(0);
  });

  it('stops a tile that leaves the list before it is drawn, and lets go of drawn pixels no canvas took', () => {
    const engine = fakeEngine();
    const feed = new TileFeed(engine.draw);
    feed.sync({ 1: [tile('a'), tile('b'), tile('c')] });
    engine.drawings.get('b')!.finish();
    const stopWaiting = feed.take(1, tile('c'), () => {});
    feed.sync({ 9: [tile('z')] });
    expect(engine.drawings.get('a')!.aborted).toBe(true);
    expect(engine.drawings.get('b')!.aborted).toBe(false);
    // Its canvas still waits: it goes when the canvas does.
    expect(engine.drawings.get('c')!.aborted).toBe(false);
    expect(feed.size).toBe(2);
    stopWaiting();
    expect(engine.drawings.get('c')!.aborted).toBe(true);
    feed.clear();
    expect(engine.drawings.get('z')!.aborted).toBe(true);
    expect(feed.size).toBe(0);
  });

  it("draws a tile a canvas asks for first, and stops it when that canvas goes and the tile is not listed", () => {
    const engine = fakeEngine();
    const feed = new TileFeed(engine.draw);
    const stop = feed.take(2, tile('late'), () => {});
    feed.sync({ 2: [tile('late', 'rendering')] });
    expect(engine.asked).toEqual(['2:late']);
    stop();
    expect(engine.drawings.get('late')!.aborted).toBe(false);
    const stopUnlisted = feed.take(3, tile('gone'), () => {});
    stopUnlisted();
    expect(engine.drawings.get('gone')!.aborted).toBe(true);
  });

  it('draws only the tiles of pages in view, and lets go of a page that leaves the view unless its canvas waits', () => {
    const engine = fakeEngine();
    const feed = new TileFeed(engine.draw);
    // The plugin keeps the last tiles of pages scrolled away.
    const listed = { 1: [tile('one')], 2: [tile('two')], 3: [tile('three')], 700: [tile('far')] };
    feed.show([1, 2, 3]);
    feed.sync(listed);
    expect(engine.asked).toEqual(['1:one', '2:two', '3:three']);
    engine.drawings.get('one')!.finish();
    const got: TilePixels[] = [];
    feed.take(2, tile('two'), (p) => got.push(p));
    feed.show([700]);
    expect(engine.drawings.get('three')!.aborted).toBe(true);
    expect(engine.drawings.get('two')!.aborted).toBe(false);
    expect(engine.asked).toEqual(['1:one', '2:two', '3:three', '700:far']);
    expect(feed.size).toBe(2);
    engine.drawings.get('two')!.finish();
    expect(got).toHaveLength(1);
  });

  it('forgets a failed drawing, so that asking again draws again', () => {
    const engine = fakeEngine();
    const feed = new TileFeed(engine.draw);
    feed.sync({ 0: [tile('a')] });
    engine.drawings.get('a')!.fail();
    expect(feed.size).toBe(0);
    feed.take(0, tile('a'), () => {});
    expect(engine.asked).toEqual(['0:a', '0:a']);
  });

  it.each([
    { inView: [3], tiles: { 3: [tile('a')] }, since: 1000, early: false, what: 'every page in view has tiles' },
    { inView: [3, 4], tiles: { 3: [tile('a')] }, since: 1000, early: true, what: 'a page scrolling into view' },
    { inView: [700], tiles: { 3: [tile('a')] }, since: Infinity, early: true, what: 'a jump' },
    { inView: [700], tiles: {}, since: 20, early: false, what: 'an early list made 20 ms ago' },
    { inView: [4], tiles: { 4: [] }, since: 50, early: true, what: 'a page listed with no tiles' },
  ] as { inView: number[]; tiles: Record<number, Tile[]>; since: number; early: boolean; what: string }[])("works the tiles out early: $what", ({ inView, tiles, since, early }) => {
    expect(tilesWantedEarly(inView, tiles, since)).toBe(early);
  });

  it.each([
    { previous: null, top: 500, expected: null, what: 'the first scroll event' },
    { previous: 500, top: 500, expected: null, what: 'no move' },
    { previous: 500, top: 530, expected: 830, what: 'down: half a view below' },
    { previous: 530, top: 500, expected: 200, what: 'up: half a view above' },
    { previous: 100, top: 80, expected: 0, what: 'up near the top: not above it' },
    { previous: 500, top: 90_000, expected: null, what: 'a jump' },
  ])('looks ahead of a steady scroll: $what', ({ previous, top, expected }) => {
    expect(lookAheadOffset(previous, top, 600)).toBe(expected);
  });
});

describe('the canvas tiles and the tiling plugin', () => {
  it("mark tiles in the plugin's own state: a drawn tile is ready, and stand-ins go once every new tile is", () => {
    const reduce = TilingPluginPackage.reducer as (state: TilingState, action: unknown) => TilingState;
    let state: TilingState = {
      documents: { doc: { visibleTiles: { 2: [tile('old', 'ready', true), tile('a', 'queued'), tile('b', 'queued')] } } },
    };
    state = reduce(state, tileStatusAction('doc', 2, 'a', 'ready'));
    expect(state.documents.doc!.visibleTiles[2]!.map((t) => `${t.id}:${t.status}`)).toEqual(['old:ready', 'a:ready', 'b:queued']);
    state = reduce(state, tileStatusAction('doc', 2, 'b', 'ready'));
    expect(state.documents.doc!.visibleTiles[2]!.map((t) => t.id)).toEqual(['a', 'b']);
  });
});
