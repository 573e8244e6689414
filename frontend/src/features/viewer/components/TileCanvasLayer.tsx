import { useDocumentState } from '@embedpdf/core/react';
import { ignore, PdfErrorCode } from '@embedpdf/models';
import { useRenderCapability } from '@embedpdf/plugin-render/react';
import { type Tile, useTilingCapability, useTilingPlugin } from '@embedpdf/plugin-tiling/react';
import { type CSSProperties, useEffect, useMemo, useRef, useState } from 'react';

type TileStatus = Tile['status'];
type TileAction = { type: string; payload: { documentId: string; pageIndex: number; tileId: string; status: TileStatus } };
type Dispatcher = { dispatch: (action: TileAction) => void };

/**
 * The tiling plugin's own action for a tile's state, which its layer
 * dispatches as it draws: the plugin keeps drawn tiles as stand-ins while a
 * zoom redraws the page, and drops them once every new tile is drawn.
 */
export function tileStatusAction(documentId: string, pageIndex: number, tileId: string, status: TileStatus): TileAction {
  return { type: 'TILING/MARK_TILE_STATUS', payload: { documentId, pageIndex, tileId, status } };
}

/**
 * The page's tiles as canvases the engine's pixels are put into. The tiling
 * plugin's own layer has each tile encoded as a PNG in a worker and decoded
 * again by the web view (about 70 ms of a page's 80 at the start zoom here,
 * the drawing itself 13 ms); the pixels go straight to the canvas instead.
 * Which tiles a page shows, their places and their states stay the plugin's.
 * A tile's canvas is clear until its pixels are in (what lies below shows
 * through), then carries `data-drawn`; `onDrawn` hears of each drawn tile.
 */
export function TileCanvasLayer({
  documentId,
  pageIndex,
  style,
  onDrawn,
}: {
  documentId: string;
  pageIndex: number;
  style?: CSSProperties;
  onDrawn?: () => void;
}) {
  const { provides: tiling } = useTilingCapability();
  const documentState = useDocumentState(documentId);
  const [tiles, setTiles] = useState<Tile[]>([]);
  useEffect(() => {
    if (!tiling) return;
    return tiling.onTileRendering((event) => {
      if (event.documentId === documentId) setTiles(event.tiles[pageIndex] ?? []);
    });
  }, [tiling, documentId, pageIndex]);
  const scale = documentState?.scale ?? 1;
  return (
    <div style={style}>
      {tiles.map((tile) => (
        <TileCanvas key={tile.id} documentId={documentId} pageIndex={pageIndex} tile={tile} scale={scale} onDrawn={onDrawn} />
      ))}
    </div>
  );
}

function TileCanvas({
  documentId,
  pageIndex,
  tile,
  scale,
  onDrawn,
}: {
  documentId: string;
  pageIndex: number;
  tile: Tile;
  scale: number;
  onDrawn?: () => void;
}) {
  const { provides: render } = useRenderCapability();
  const { plugin } = useTilingPlugin();
  const canvas = useRef<HTMLCanvasElement>(null);
  const scope = useMemo(() => render?.forDocument(documentId), [render, documentId]);
  useEffect(() => {
    const target = canvas.current;
    if (!scope || !plugin || !target) return;
    const mark = (status: TileStatus) => (plugin as unknown as Dispatcher).dispatch(tileStatusAction(documentId, pageIndex, tile.id, status));
    mark('rendering');
    let done = false;
    const task = scope.renderPageRectRaw({
      pageIndex,
      rect: tile.pageRect,
      options: { scaleFactor: tile.srcScale, dpr: window.devicePixelRatio },
    });
    task.wait((image) => {
      done = true;
      target.width = image.width;
      target.height = image.height;
      target.getContext('2d')?.putImageData(new ImageData(image.data, image.width, image.height), 0, 0);
      // Marked on the element itself, in the same task: the pixels show at
      // the next frame, and a render of the layer would come later.
      target.dataset.drawn = '';
      mark('ready');
      onDrawn?.();
    }, ignore);
    return () => {
      if (!done) task.abort({ code: PdfErrorCode.Cancelled, message: 'canceled render task' });
    };
    // A tile's id names its page rectangle and scale.
  }, [scope, plugin, documentId, pageIndex, tile.id]); // eslint-disable-line react-hooks/exhaustive-deps
  const relative = scale / tile.srcScale;
  return (
    <canvas
      ref={canvas}
      style={{
        position: 'absolute',
        left: tile.screenRect.origin.x * relative,
        top: tile.screenRect.origin.y * relative,
        width: tile.screenRect.size.width * relative,
        height: tile.screenRect.size.height * relative,
        display: 'block',
      }}
    />
  );
}
