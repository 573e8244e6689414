import type { Tile } from '@embedpdf/plugin-tiling';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { TileCanvasLayer } from './TileCanvasLayer.tsx';

function tile(id: string, x: number): Tile {
  return {
    id,
    col: x,
    row: 0,
    pageRect: { origin: { x: x * 256, y: 0 }, size: { width: 256, height: 256 } },
    screenRect: { origin: { x: x * 256, y: 0 }, size: { width: 256, height: 256 } },
    status: 'queued',
    srcScale: 1,
    isFallback: false,
  };
}

// The tiling plugin hands a new listener the tiles it has at once, as its emitter does.
const listed = { documentId: 'doc', tiles: { 0: [tile('a', 0), tile('b', 1)] } };
vi.mock('@embedpdf/plugin-tiling/react', () => ({
  useTilingCapability: () => ({
    provides: {
      onTileRendering: (listener: (event: typeof listed) => void) => {
        listener(listed);
        return () => {};
      },
    },
  }),
  useTilingPlugin: () => ({ plugin: null }),
}));
vi.mock('@embedpdf/core/react', () => ({ useDocumentState: () => ({ scale: 1 }) }));

describe('the tile layer', () => {
  it("a page that mounts shows its tiles' canvases in the same commit, before the browser paints it", () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    // A page a jump brings mounts in a synchronous render; what is in the
    // document when it returns is what the next frame shows.
    flushSync(() => root.render(<TileCanvasLayer documentId="doc" pageIndex={0} />));
    expect(host.querySelectorAll('canvas')).toHaveLength(2);
    root.unmount();
  });
});
