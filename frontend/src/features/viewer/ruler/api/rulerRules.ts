// The ruler's arithmetic: paper distances in metric and imperial text, the
// page's measure scales and the labels drawn for a measurement.

export interface RulerPoint {
  pageIndex: number;
  /** PDF points from the page's top-left. */
  x: number;
  y: number;
}

export interface RulerMeasurement {
  id: string;
  start: RulerPoint;
  end: RulerPoint;
}

export interface MeasureScale {
  factor: number;
  unit: string;
  ratioLabel: string;
}

export interface MeasureViewport {
  /** [x0, y0, x1, y1] in PDF user space (lower-left origin), or null: the whole page. */
  bbox: [number, number, number, number] | null;
  scale: MeasureScale;
}

export interface PageMeasureScales {
  viewports: MeasureViewport[];
  pageHeight: number;
}

/** Points between two points on the page (or across pages: their plain distance). */
export function paperDistance(start: Pick<RulerPoint, 'x' | 'y'>, end: Pick<RulerPoint, 'x' | 'y'>): number {
  return Math.hypot(end.x - start.x, end.y - start.y);
}

export function metricText(points: number): string {
  const mm = (points / 72) * 25.4;
  if (mm < 100) return `${mm.toFixed(1)} mm`;
  if (mm < 1000) return `${(mm / 10).toFixed(1)} cm`;
  return `${(mm / 1000).toFixed(2)} m`;
}

export function imperialText(points: number): string {
  const inches = points / 72;
  if (inches < 12) return `${inches.toFixed(2)} in`;
  return `${(inches / 12).toFixed(2)} ft`;
}

/** The segment's angle from the horizontal, 0 to 90 degrees. */
export function angleText(start: Pick<RulerPoint, 'x' | 'y'>, end: Pick<RulerPoint, 'x' | 'y'>): string {
  const dx = Math.abs(end.x - start.x);
  const dy = Math.abs(end.y - start.y);
  const degrees = dx === 0 && dy === 0 ? 0 : (Math.atan2(dy, dx) * 180) / Math.PI;
  return `∠ ${degrees.toFixed(1)}°`;
}

const UNIT_METRES: Record<string, number> = {
  m: 1,
  cm: 0.01,
  mm: 0.001,
  km: 1000,
  ft: 0.3048,
  in: 0.0254,
  yd: 0.9144,
  mi: 1609.344,
};
const IMPERIAL = new Set(['ft', 'in', 'yd', 'mi']);

function unitKey(unit: string): string {
  return unit.trim().toLowerCase();
}

export function isImperialUnit(unit: string): boolean {
  return IMPERIAL.has(unitKey(unit));
}

export function scaledText(points: number, scale: MeasureScale): string {
  const v = points * scale.factor;
  const decimals = v >= 1000 ? 0 : v >= 100 ? 1 : v >= 10 ? 2 : 3;
  return `${v.toFixed(decimals)} ${scale.unit}`;
}

/** The scaled distance in the other system, or null for an unknown unit. */
export function conversionText(points: number, scale: MeasureScale): string | null {
  const key = unitKey(scale.unit);
  const perUnit = UNIT_METRES[key];
  if (perUnit === undefined) return null;
  const metres = points * scale.factor * perUnit;
  if (IMPERIAL.has(key)) {
    if (metres >= 1000) return `${(metres / 1000).toFixed(2)} km`;
    if (metres >= 1) return `${metres.toFixed(1)} m`;
    if (metres >= 0.1) return `${(metres * 100).toFixed(1)} cm`;
    return `${(metres * 1000).toFixed(1)} mm`;
  }
  const feet = metres / 0.3048;
  if (feet >= 1) return `${feet.toFixed(2)} ft`;
  return `${(metres / 0.0254).toFixed(2)} in`;
}

/**
 * The scale of a measurement: both ends on one page whose viewports hold its
 * midpoint (x, page height − y); the first matching viewport wins.
 */
export function scaleForMeasurement(
  start: RulerPoint,
  end: RulerPoint,
  pages: readonly (PageMeasureScales | null | undefined)[] | null,
): MeasureScale | null {
  if (!pages || start.pageIndex !== end.pageIndex) return null;
  const page = pages[start.pageIndex];
  if (!page) return null;
  const mx = (start.x + end.x) / 2;
  const my = page.pageHeight - (start.y + end.y) / 2;
  for (const viewport of page.viewports) {
    if (!viewport.bbox) return viewport.scale;
    const [a, b, c, d] = viewport.bbox;
    if (mx >= Math.min(a, c) && mx <= Math.max(a, c) && my >= Math.min(b, d) && my <= Math.max(b, d)) return viewport.scale;
  }
  return null;
}

export interface MeasurementLabel {
  /** Shown normally. */
  text: string;
  /** Lines shown on hover. */
  hover: string[];
}

export function measurementLabel(start: RulerPoint, end: RulerPoint, scale: MeasureScale | null): MeasurementLabel {
  const d = paperDistance(start, end);
  const angle = angleText(start, end);
  if (!scale) {
    return { text: metricText(d), hover: [`${metricText(d)} / ${imperialText(d)}`, angle] };
  }
  const scaled = scaledText(d, scale);
  const converted = conversionText(d, scale);
  const paper = isImperialUnit(scale.unit) ? `${imperialText(d)} / ${metricText(d)}` : `${metricText(d)} / ${imperialText(d)}`;
  return {
    text: scaled,
    hover: [converted ? `${scaled} / ${converted}` : scaled, paper, `${scale.ratioLabel}   ${angle}`],
  };
}

/** Label box size in pixels: 8 per character plus 20, at least 80 wide. */
export function labelBoxSize(lines: readonly string[], hovered: boolean, scaled: boolean): { width: number; height: number } {
  const longest = Math.max(0, ...lines.map((line) => line.length));
  return { width: Math.max(80, longest * 8 + 20), height: !hovered ? 26 : scaled ? 62 : 44 };
}
