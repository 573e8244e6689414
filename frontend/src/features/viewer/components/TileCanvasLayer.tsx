import { useDocumentState } from '@embedpdf/core/react';
import { PdfErrorCode } from '@embedpdf/models';
import { useRenderCapability } from '@embedpdf/plugin-render/react';
import { type ScrollMetrics, useScrollCapability } from '@embedpdf/plugin-scroll/react';
import { type Tile, useTilingCapability, useTilingPlugin } from '@embedpdf/plugin-tiling/react';
import { useViewportCapability, useViewportElement, useViewportPlugin } from '@embedpdf/plugin-viewport/react';
import { type CSSProperties, createContext, type ReactNode, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { lookAheadOffset, TileFeed, tilesWantedEarly } from '../api/tileFeed.ts';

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

const TileFeedContext = createContext<TileFeed | null>(null);
// Told of every tile drawn under a TileFeedHost.
const TileDrawnContext = createContext<(() => void) | undefined>(undefined);

type TilesWorkedOut = { calculateVisibleTiles?: (documentId: string, metrics: ScrollMetrics) => void };

/**
 * Around a document's pages: has the engine draw each tile the tiling plugin
 * lists as soon as it lists it (see TileFeed), and, when a page in view has
 * no tiles yet (a jump, a page scrolling into view), has the plugin work out
 * the view's tiles at once instead of at the end of its 50 ms wait after a
 * scroll. Later scrolls within the same pages keep the plugin's own pace.
 * While the view scrolls steadily, the page it is about to show is listed
 * and drawn half a view ahead. `onDrawn` hears of every tile drawn.
 */
export function TileFeedHost({ documentId, onDrawn, children }: { documentId: string; onDrawn?: () => void; children: ReactNode }) {
  const { provides: render } = useRenderCapability();
  const { provides: tiling } = useTilingCapability();
  const { plugin } = useTilingPlugin();
  const { provides: scroll } = useScrollCapability();
  const { provides: viewport } = useViewportCapability();
  const { plugin: viewportPlugin } = useViewportPlugin();
  const viewportElement = useViewportElement();
  const feed = useMemo(() => {
    const scope = render?.forDocument(documentId);
    if (!scope) return null;
    return new TileFeed((pageIndex, tile) => {
      const task = scope.renderPageRectRaw({
        pageIndex,
        rect: tile.pageRect,
        options: { scaleFactor: tile.srcScale, dpr: window.devicePixelRatio },
      });
      return {
        wait: (done, failed) => task.wait(done, failed),
        abort: () => task.abort({ code: PdfErrorCode.Cancelled, message: 'canceled render task' }),
      };
    });
  }, [render, documentId]);
  useEffect(() => {
    if (!feed || !tiling) return;
    const scrollScope = scroll?.forDocument(documentId);
    const viewportScope = viewport?.forDocument(documentId);
    const container = viewportElement?.current ?? null;
    let tiles: Record<number, Tile[]> = {};
    const stopTiles = tiling.onTileRendering((event) => {
      if (event.documentId !== documentId) return;
      tiles = event.tiles;
      feed.sync(tiles);
    });
    let lastEarly = -Infinity;
    let lastTop: number | null = null;
    const workOut = (plugin as unknown as TilesWorkedOut | null)?.calculateVisibleTiles;
    // The page a steady scroll brings next, listed and drawn ahead: the
    // plugin keeps the tiles of pages it is not told about again.
    const pagesAhead = (top: number, inView: readonly number[]) => {
      const viewportMetrics = viewportScope?.getMetrics();
      const aheadAt = viewportMetrics ? lookAheadOffset(lastTop, top, viewportMetrics.clientHeight) : null;
      lastTop = top;
      if (aheadAt === null || !viewportMetrics || !scrollScope) return [];
      return scrollScope
        .getMetrics({ ...viewportMetrics, scrollTop: aheadAt })
        .pageVisibilityMetrics.filter((metric) => !inView.includes(metric.pageNumber - 1));
    };
    const seen = (metrics: ScrollMetrics) => {
      const inView = metrics.pageVisibilityMetrics.map((metric) => metric.pageNumber - 1);
      const ahead = pagesAhead(metrics.scrollOffset.y, inView);
      feed.show([...inView, ...ahead.map((metric) => metric.pageNumber - 1)]);
      if (typeof workOut !== 'function') return;
      const now = performance.now();
      if (tilesWantedEarly(inView, tiles, now - lastEarly)) {
        lastEarly = now;
        workOut.call(plugin, documentId, metrics);
      }
      const unlisted = ahead.filter((metric) => !tiles[metric.pageNumber - 1]?.length);
      if (unlisted.length > 0) workOut.call(plugin, documentId, { ...metrics, pageVisibilityMetrics: unlisted });
    };
    const stopScroll = scroll?.onScroll((event) => {
      if (event.documentId === documentId) seen(event.metrics);
    });
    // An instant scroll (a jump) is made at once rather than at the next
    // frame, and the view it leads to is worked out now: the pages' pixels
    // are drawn while the framework renders the pages. The framework hears
    // of the new position now too, not from the scroll event of the next
    // frame, so that it lays the pages out in this task and their tiles show
    // in that frame.
    const stopRequests = viewportPlugin?.onScrollRequest(documentId, ({ x, y, behavior }) => {
      if (behavior === 'smooth' || !container || !scrollScope || !viewportScope) return;
      container.scrollTo({ left: x, top: y, behavior: 'instant' });
      seen(scrollScope.getMetrics({ ...viewportScope.getMetrics(), scrollTop: container.scrollTop, scrollLeft: container.scrollLeft }));
      viewportPlugin.setViewportScrollMetrics(documentId, { scrollTop: container.scrollTop, scrollLeft: container.scrollLeft });
    });
    return () => {
      stopTiles();
      stopScroll?.();
      stopRequests?.();
      feed.clear();
    };
  }, [feed, tiling, plugin, scroll, viewport, viewportPlugin, viewportElement, documentId]);
  return (
    <TileFeedContext.Provider value={feed}>
      <TileDrawnContext.Provider value={onDrawn}>{children}</TileDrawnContext.Provider>
    </TileFeedContext.Provider>
  );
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
  // Subscribed before the browser paints: the plugin hands over the tiles it
  // has at once, so a page that mounts (after a jump, say) shows its canvases
  // (and the pixels drawn ahead for them) in its first frame, not a frame later.
  useLayoutEffect(() => {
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
  const feed = useContext(TileFeedContext);
  const drawnUnderHost = useContext(TileDrawnContext);
  const { plugin } = useTilingPlugin();
  const canvas = useRef<HTMLCanvasElement>(null);
  // Before the browser paints: pixels drawn ahead of the page show in its first frame.
  useLayoutEffect(() => {
    const target = canvas.current;
    if (!feed || !plugin || !target) return;
    const mark = (status: TileStatus) => (plugin as unknown as Dispatcher).dispatch(tileStatusAction(documentId, pageIndex, tile.id, status));
    mark('rendering');
    const stop = feed.take(pageIndex, tile, (image) => {
      target.width = image.width;
      target.height = image.height;
      target.getContext('2d')?.putImageData(new ImageData(image.data, image.width, image.height), 0, 0);
      // Marked on the element itself, in the same task: the pixels show at
      // the next frame, and a render of the layer would come later.
      target.dataset.drawn = '';
      mark('ready');
      onDrawn?.();
      drawnUnderHost?.();
    });
    return () => {
      stop();
      // The canvas's pixels go now rather than whenever the element is collected.
      target.width = 0;
      target.height = 0;
    };
    // A tile's id names its page rectangle and scale.
  }, [feed, plugin, documentId, pageIndex, tile.id]); // eslint-disable-line react-hooks/exhaustive-deps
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
