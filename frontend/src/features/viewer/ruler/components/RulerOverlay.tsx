import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useViewer } from '../../context/ViewerContext.tsx';
import { useViewerDocument } from '../../context/ViewerDocumentContext.tsx';
import { readDocumentPart } from '../../api/documentReads.ts';
import { readPageMeasureScales } from '../api/measureScales.ts';
import { findScrollContainer, pageRects, pointOnPages, toScreen, type PageRect } from '../api/pageGeometry.ts';
import {
  labelBoxSize,
  measurementLabel,
  paperDistance,
  scaleForMeasurement,
  type PageMeasureScales,
  type RulerMeasurement,
  type RulerPoint,
} from '../api/rulerRules.ts';

const BLUE = '#1e88e5';
const DEFAULT_ZOOM = 1.4;
const RETRY_MS = 600;
const CONTROL_ATTRIBUTE = 'data-ruler-control';

/** The ruler: measurements drawn over the pages in SVG, taken with clicks while it is active. */
export function RulerOverlay() {
  const { t } = useTranslation();
  const { isRulerActive: active, registerImmediateZoomUpdate, registry, getZoomState } = useViewer();
  const { viewerElement, file, identity, documentId, settled } = useViewerDocument();
  const overlayRef = useRef<HTMLDivElement | null>(null);
  const [zoom, setZoom] = useState(DEFAULT_ZOOM);
  const [container, setContainer] = useState<HTMLElement | null>(null);
  const [, setFrame] = useState(0);
  const [scales, setScales] = useState<PageMeasureScales[] | null>(null);
  const [measurements, setMeasurements] = useState<RulerMeasurement[]>([]);
  const [start, setStart] = useState<RulerPoint | null>(null);
  const [pointer, setPointer] = useState<RulerPoint | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const counter = useRef(0);

  // The zoom: the immediate channel tells of every change (a rounded percent);
  // the zoom bridge's state, once there, has the exact level.
  useEffect(() => registerImmediateZoomUpdate((percent) => setZoom(percent > 0 ? percent / 100 : DEFAULT_ZOOM)), [registerImmediateZoomUpdate]);
  const [, setBridgeVersion] = useState(0);
  useEffect(() => registry.subscribe(() => setBridgeVersion((n) => n + 1)), [registry]);
  const exactZoom = registry.getBridge('zoom') ? getZoomState().currentZoom : 0;
  const currentZoom = exactZoom > 0 ? exactZoom : zoom;

  // The measure scales of the shown file, read once per file, once the viewer
  // has drawn its first page (they need the whole document read).
  const fileRef = useRef(file);
  fileRef.current = file;
  useEffect(() => {
    setScales(null);
    setMeasurements([]);
    setStart(null);
  }, [identity]);
  useEffect(() => {
    let live = true;
    const shown = fileRef.current;
    if (shown && settled) {
      void readDocumentPart(shown, 'scales', readPageMeasureScales)
        .then((read) => {
          if (live) setScales(read);
        })
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
  }, [identity, settled]);

  // The scroll container: looked for again a little later when not there yet,
  // and whenever the document or the ruler's state changes.
  useEffect(() => {
    const found = findScrollContainer(viewerElement);
    setContainer(found);
    if (found) return;
    const timer = setTimeout(() => setContainer(findScrollContainer(viewerElement)), RETRY_MS);
    return () => clearTimeout(timer);
  }, [viewerElement, identity, documentId, active]);

  // Follow scrolling and resizing.
  useEffect(() => {
    if (!container) return;
    const redraw = () => setFrame((n) => n + 1);
    container.addEventListener('scroll', redraw, { passive: true });
    window.addEventListener('resize', redraw);
    return () => {
      container.removeEventListener('scroll', redraw);
      window.removeEventListener('resize', redraw);
    };
  }, [container]);

  // Switching off drops only an unfinished start.
  useEffect(() => {
    if (!active) {
      setStart(null);
      setPointer(null);
    }
  }, [active]);

  const startRef = useRef(start);
  startRef.current = start;
  const zoomRef = useRef(currentZoom);
  zoomRef.current = currentZoom;

  const locate = useCallback(
    (event: MouseEvent): RulerPoint | null => (container ? pointOnPages(event.clientX, event.clientY, pageRects(container), zoomRef.current, startRef.current !== null) : null),
    [container],
  );

  useEffect(() => {
    if (!active || !container) return;
    const onMove = (event: MouseEvent) => setPointer(locate(event));
    const onClick = (event: MouseEvent) => {
      if (event.button !== 0) return;
      if ((event.target as Element | null)?.closest?.(`[${CONTROL_ATTRIBUTE}]`)) return;
      const point = locate(event);
      if (!point) return;
      const begun = startRef.current;
      if (!begun) {
        setStart(point);
        return;
      }
      counter.current += 1;
      setMeasurements((list) => [...list, { id: `ruler-${counter.current}`, start: begun, end: point }]);
      setStart(null);
    };
    const onLeave = () => {
      if (!startRef.current) setPointer(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setStart(null);
    };
    const previousCursor = container.style.cursor;
    container.style.cursor = 'crosshair';
    container.addEventListener('mousemove', onMove);
    container.addEventListener('click', onClick);
    container.addEventListener('mouseleave', onLeave);
    window.addEventListener('keydown', onKey);
    return () => {
      container.style.cursor = previousCursor;
      container.removeEventListener('mousemove', onMove);
      container.removeEventListener('click', onClick);
      container.removeEventListener('mouseleave', onLeave);
      window.removeEventListener('keydown', onKey);
    };
  }, [active, container, locate]);

  const overlay = overlayRef.current;
  const origin = overlay?.getBoundingClientRect() ?? { left: 0, top: 0 };
  const pages: PageRect[] = container ? pageRects(container) : [];

  const drawn = measurements.map((measurement) => ({ measurement, preview: false }));
  if (active && start && pointer && paperDistance(start, pointer) > 4) {
    drawn.push({ measurement: { id: 'ruler-preview', start, end: pointer }, preview: true });
  }

  return (
    <div ref={overlayRef} className="viewer-ruler" style={{ position: 'absolute', inset: 0, pointerEvents: 'none', zIndex: 15 }}>
      <svg width="100%" height="100%" style={{ position: 'absolute', inset: 0, overflow: 'visible' }}>
        {drawn.map(({ measurement, preview }) => {
          const a = toScreen(measurement.start, pages, currentZoom, origin);
          const b = toScreen(measurement.end, pages, currentZoom, origin);
          if (!a || !b) return null;
          const isHovered = hovered === measurement.id;
          const scale = scaleForMeasurement(measurement.start, measurement.end, scales);
          const label = measurementLabel(measurement.start, measurement.end, scale);
          const lines = isHovered ? label.hover : [label.text];
          const size = labelBoxSize(lines, isHovered, scale !== null);
          const mx = (a.x + b.x) / 2;
          const my = (a.y + b.y) / 2;
          const angle = Math.atan2(b.y - a.y, b.x - a.x);
          const tick = (p: { x: number; y: number }) => ({
            x1: p.x - 5 * Math.sin(angle),
            y1: p.y + 5 * Math.cos(angle),
            x2: p.x + 5 * Math.sin(angle),
            y2: p.y - 5 * Math.cos(angle),
          });
          const stroke = isHovered ? 3 : 2;
          return (
            <g key={measurement.id} data-measurement={measurement.id} opacity={preview ? 0.7 : 1}>
              <line x1={a.x} y1={a.y} x2={b.x} y2={b.y} stroke={BLUE} strokeWidth={stroke} />
              <line {...tick(a)} stroke={BLUE} strokeWidth={stroke} />
              <line {...tick(b)} stroke={BLUE} strokeWidth={stroke} />
              <circle cx={a.x} cy={a.y} r={5} fill={BLUE} stroke="#fff" strokeWidth={2} />
              <circle cx={b.x} cy={b.y} r={5} fill={BLUE} stroke="#fff" strokeWidth={2} />
              <g
                style={{ pointerEvents: preview ? 'none' : 'auto' }}
                {...{ [CONTROL_ATTRIBUTE]: '' }}
                onMouseEnter={() => setHovered(measurement.id)}
                onMouseLeave={() => setHovered((current) => (current === measurement.id ? null : current))}
              >
                <rect
                  x={mx - size.width / 2}
                  y={my - size.height - 8}
                  width={size.width}
                  height={size.height}
                  rx={6}
                  fill="#fff"
                  stroke={BLUE}
                  style={{ filter: 'drop-shadow(0 1px 3px rgba(0,0,0,0.25))' }}
                />
                {lines.map((line, i) => (
                  <text key={i} x={mx} y={my - size.height - 8 + 17 + i * 18} textAnchor="middle" fontSize={12} fontFamily="sans-serif" fill="#0d47a1">
                    {line}
                  </text>
                ))}
                {isHovered && !preview && (
                  <g
                    role="button"
                    aria-label={t('viewer.ruler.delete')}
                    style={{ cursor: 'pointer' }}
                    onClick={(event) => {
                      event.stopPropagation();
                      setMeasurements((list) => list.filter((item) => item.id !== measurement.id));
                      setHovered(null);
                    }}
                  >
                    <circle cx={mx + size.width / 2 + 12} cy={my - size.height / 2 - 8} r={9} fill="#e53935" />
                    <text x={mx + size.width / 2 + 12} y={my - size.height / 2 - 4} textAnchor="middle" fontSize={13} fill="#fff">
                      ×
                    </text>
                  </g>
                )}
              </g>
            </g>
          );
        })}
      </svg>
      {measurements.length > 0 && (
        <button
          type="button"
          className="viewer-ruler__clear"
          {...{ [CONTROL_ATTRIBUTE]: '' }}
          style={{ position: 'absolute', left: 12, bottom: 12, pointerEvents: 'auto' }}
          onClick={(event) => {
            event.stopPropagation();
            setMeasurements([]);
            setStart(null);
          }}
        >
          {t('viewer.ruler.clearAll')}
        </button>
      )}
    </div>
  );
}
