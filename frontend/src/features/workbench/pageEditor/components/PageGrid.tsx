import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { cardsInBand, dropPlace, gridMetrics, overscanRows, rectFromPoints, splitLineX, type CardBox, type DropPlace, type Rect } from '../api/gridLayout.ts';
import type { EditorPage } from '../api/types.ts';
import { PageCard, type CardAction } from './PageCard.tsx';

/** Pointer movement that turns a press on a card into a drag. */
export const DRAG_THRESHOLD_PX = 10;
/** Pointer movement below which a press is a click. */
export const CLICK_THRESHOLD_PX = 2;
/** At most one toggle by click in this time. */
export const CLICK_INTERVAL_MS = 100;
const EDGE_SCROLL_PX = 48;

export interface PageGridProps {
  pages: readonly EditorPage[];
  selectedIds: ReadonlySet<string>;
  bandIds: ReadonlySet<string>;
  highlightedIds: ReadonlySet<string>;
  movingId: string | null;
  splitPositions: ReadonlySet<string>;
  pendingRotation: ReadonlyMap<string, number>;
  pictureOf(page: EditorPage): string | null;
  colourOf(fileId: string | undefined): string | null;
  zoom: number;
  /** Scroll to this page index (of the shown pages) when it changes. */
  scrollToIndex?: { index: number; token: number } | null;
  scrollRef: RefObject<HTMLDivElement | null>;
  onToggle(pageId: string): void;
  onAction(pageId: string, action: CardAction): void;
  onMove(pageId: string, gapIndex: number, together: readonly string[]): void;
  onBandChange(ids: string[]): void;
  onVisibleChange(first: number, last: number): void;
}

interface Press {
  pointerId: number;
  x: number;
  y: number;
  pageId: string | null;
  dragging: boolean;
  /** Band start in content coordinates. */
  contentX: number;
  contentY: number;
}

interface DragView {
  pageId: string;
  x: number;
  y: number;
  count: number;
  place: DropPlace | null;
}

function remPx(): number {
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

/** The page grid: rows of cards, only those near the visible area in the page. */
export function PageGrid(props: PageGridProps) {
  const { t } = useTranslation();
  const { pages, zoom, scrollRef } = props;
  const contentRef = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  const [rem] = useState(remPx);

  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [scrollRef]);

  const metrics = useMemo(() => gridMetrics(width, zoom, rem), [width, zoom, rem]);
  const rowCount = Math.ceil(pages.length / metrics.columns);
  const virtualizer = useVirtualizer({
    count: rowCount,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => metrics.rowHeight,
    overscan: overscanRows(pages.length),
    paddingStart: metrics.gap,
    paddingEnd: 96,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, metrics.rowHeight]);

  const rows = virtualizer.getVirtualItems();
  const firstRow = rows[0]?.index ?? 0;
  const lastRow = rows[rows.length - 1]?.index ?? -1;
  const { onVisibleChange } = props;
  useEffect(() => {
    if (lastRow < 0) return;
    onVisibleChange(firstRow * metrics.columns, Math.min(pages.length - 1, (lastRow + 1) * metrics.columns - 1));
  }, [firstRow, lastRow, metrics.columns, pages.length, onVisibleChange]);

  const scrollTo = props.scrollToIndex;
  useEffect(() => {
    if (scrollTo) virtualizer.scrollToIndex(Math.floor(scrollTo.index / metrics.columns), { align: 'start' });
  }, [scrollTo, virtualizer, metrics.columns]);

  // --- pointer: drag a page, draw a band, click a card ---------------------

  const press = useRef<Press | null>(null);
  const lastToggle = useRef(-Infinity);
  const [drag, setDrag] = useState<DragView | null>(null);
  const [band, setBand] = useState<Rect | null>(null);
  const latest = useRef(props);
  useEffect(() => {
    latest.current = props;
  });

  const cardBoxes = useCallback((): CardBox[] => {
    const content = contentRef.current;
    if (!content) return [];
    return Array.from(content.querySelectorAll<HTMLElement>('[data-page-index]')).map((element) => {
      const rect = element.getBoundingClientRect();
      return { index: Number(element.dataset.pageIndex), left: rect.left, top: rect.top, width: rect.width, height: rect.height };
    });
  }, []);

  const toContent = useCallback((clientX: number, clientY: number) => {
    const rect = contentRef.current?.getBoundingClientRect();
    return { x: clientX - (rect?.left ?? 0), y: clientY - (rect?.top ?? 0) };
  }, []);

  const together = useCallback((pageId: string): string[] => {
    const band = latest.current.bandIds;
    return band.has(pageId) && band.size > 1 ? latest.current.pages.filter((p) => band.has(p.id)).map((p) => p.id) : [];
  }, []);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const card = (event.target as HTMLElement).closest<HTMLElement>('[data-page-id]');
    const content = toContent(event.clientX, event.clientY);
    press.current = {
      pointerId: event.pointerId,
      x: event.clientX,
      y: event.clientY,
      pageId: card?.dataset.pageId ?? null,
      dragging: false,
      contentX: content.x,
      contentY: content.y,
    };
    if (!card) event.preventDefault();
  };

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const current = press.current;
      if (!current || event.pointerId !== current.pointerId) return;
      const distance = Math.hypot(event.clientX - current.x, event.clientY - current.y);
      if (current.pageId === null) {
        const here = toContent(event.clientX, event.clientY);
        const rect = rectFromPoints(current.contentX, current.contentY, here.x, here.y);
        setBand(rect);
        const origin = contentRef.current?.getBoundingClientRect();
        const clientRect = {
          left: rect.left + (origin?.left ?? 0),
          right: rect.right + (origin?.left ?? 0),
          top: rect.top + (origin?.top ?? 0),
          bottom: rect.bottom + (origin?.top ?? 0),
        };
        const hit = new Set(cardsInBand(cardBoxes(), clientRect));
        latest.current.onBandChange(latest.current.pages.filter((p) => hit.has(p.pageNumber - 1)).map((p) => p.id));
        return;
      }
      if (!current.dragging && distance < DRAG_THRESHOLD_PX) return;
      current.dragging = true;
      const scroller = scrollRef.current;
      if (scroller) {
        const bounds = scroller.getBoundingClientRect();
        if (event.clientY < bounds.top + EDGE_SCROLL_PX) scroller.scrollTop -= EDGE_SCROLL_PX / 2;
        else if (event.clientY > bounds.bottom - EDGE_SCROLL_PX) scroller.scrollTop += EDGE_SCROLL_PX / 2;
      }
      const group = together(current.pageId);
      setDrag({
        pageId: current.pageId,
        x: event.clientX,
        y: event.clientY,
        count: Math.max(1, group.length),
        place: dropPlace(cardBoxes(), event.clientX, event.clientY),
      });
    };
    const up = (event: PointerEvent) => {
      const current = press.current;
      if (!current || event.pointerId !== current.pointerId) return;
      press.current = null;
      if (current.pageId === null) {
        setBand(null);
        return;
      }
      if (current.dragging) {
        const place = dropPlace(cardBoxes(), event.clientX, event.clientY);
        setDrag(null);
        if (place) latest.current.onMove(current.pageId, place.gapIndex, together(current.pageId));
        return;
      }
      const distance = Math.hypot(event.clientX - current.x, event.clientY - current.y);
      if (distance >= CLICK_THRESHOLD_PX) return;
      const inBand = latest.current.bandIds.has(current.pageId);
      if (inBand) return;
      if (latest.current.bandIds.size > 0) latest.current.onBandChange([]);
      if (event.timeStamp - lastToggle.current < CLICK_INTERVAL_MS) return;
      lastToggle.current = event.timeStamp;
      latest.current.onToggle(current.pageId);
    };
    const cancel = (event: PointerEvent) => {
      if (press.current?.pointerId !== event.pointerId) return;
      press.current = null;
      setDrag(null);
      setBand(null);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
    };
  }, [cardBoxes, toContent, together, scrollRef]);

  const contentRect = contentRef.current?.getBoundingClientRect();
  const dragged = drag ? pages.find((p) => p.id === drag.pageId) : undefined;
  const left = Math.max(metrics.gap, (width - (metrics.columns * (metrics.cardWidth + metrics.gap) - metrics.gap)) / 2);

  return (
    <div
      ref={contentRef}
      className="qpdf-page-grid"
      role="list"
      aria-label={t('pageEditor.grid')}
      onPointerDown={onPointerDown}
      style={{ height: virtualizer.getTotalSize(), position: 'relative', width: '100%' }}
      data-dragging={drag ? 'true' : undefined}
    >
      {rows.map((row) => {
        const start = row.index * metrics.columns;
        const members = pages.slice(start, start + metrics.columns);
        return (
          <div
            key={row.key}
            className="qpdf-page-row"
            data-row={row.index}
            style={{ position: 'absolute', top: 0, left, height: metrics.cardHeight, transform: `translateY(${row.start}px)`, display: 'flex', gap: metrics.gap }}
          >
            {members.map((page, column) => {
              const index = start + column;
              return (
                <div role="listitem" key={page.id} style={{ position: 'relative' }}>
                  <PageCard
                    page={page}
                    displayNumber={index + 1}
                    isFirst={index === 0}
                    isLast={index === pages.length - 1}
                    checked={props.selectedIds.has(page.id)}
                    inBand={props.bandIds.has(page.id)}
                    highlighted={props.highlightedIds.has(page.id)}
                    moving={props.movingId === page.id}
                    rotation={page.rotation + (props.pendingRotation.get(page.id) ?? 0)}
                    picture={props.pictureOf(page)}
                    colour={props.colourOf(page.originalFileId)}
                    width={metrics.cardWidth}
                    height={metrics.cardHeight}
                    onToggle={props.onToggle}
                    onAction={props.onAction}
                  />
                  {props.splitPositions.has(page.id) && index < pages.length - 1 && (
                    <div
                      className="qpdf-split-line"
                      data-split-after={page.id}
                      style={{ left: splitLineX(index, metrics) - column * (metrics.cardWidth + metrics.gap), height: metrics.cardHeight }}
                    />
                  )}
                </div>
              );
            })}
          </div>
        );
      })}
      {drag?.place && contentRect && (
        <div
          className="qpdf-drop-line"
          style={{ left: drag.place.lineX - contentRect.left - 2, top: drag.place.lineTop - contentRect.top, height: drag.place.lineHeight }}
        />
      )}
      {band && <div className="qpdf-band" style={{ left: band.left, top: band.top, width: band.right - band.left, height: band.bottom - band.top }} />}
      {drag && dragged && (
        <div className="qpdf-drag-preview" style={{ left: drag.x + 12, top: drag.y + 12 }} aria-hidden="true">
          {props.pictureOf(dragged) ? (
            <img src={props.pictureOf(dragged)!} alt="" style={{ transform: `rotate(${dragged.rotation + (props.pendingRotation.get(dragged.id) ?? 0)}deg)` }} />
          ) : (
            <div className="qpdf-drag-preview__sheet" />
          )}
          {drag.count > 1 && <span className="qpdf-drag-preview__count">{drag.count}</span>}
        </div>
      )}
    </div>
  );
}
