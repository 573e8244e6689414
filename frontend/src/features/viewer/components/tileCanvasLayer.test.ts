import { TilingPluginPackage, type Tile, type TilingState } from '@embedpdf/plugin-tiling';
import { describe, expect, it } from 'vitest';
import { tileStatusAction } from './TileCanvasLayer.tsx';

const tile = (id: string, status: Tile['status'], isFallback = false): Tile => ({
  id,
  status,
  isFallback,
  srcScale: 1,
  col: 0,
  row: 0,
  screenRect: { origin: { x: 0, y: 0 }, size: { width: 10, height: 10 } },
  pageRect: { origin: { x: 0, y: 0 }, size: { width: 10, height: 10 } },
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
