// Zoom: the steps of the zoom buttons, the percent shown before the
// framework reports, and the start zoom (fit width, unless that would show
// too little of the first page).

export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 5;

export interface ZoomRange {
  min: number;
  max: number;
  step: number;
}

/** The step is chosen by the current zoom. */
export const ZOOM_RANGES: readonly ZoomRange[] = [
  { min: 0.2, max: 0.5, step: 0.05 },
  { min: 0.5, max: 1, step: 0.1 },
  { min: 1, max: 2, step: 0.2 },
  { min: 2, max: 4, step: 0.4 },
  { min: 4, max: Number.POSITIVE_INFINITY, step: 0.8 },
];

export function zoomStepFor(zoom: number): number {
  return ZOOM_RANGES.find((range) => zoom >= range.min && zoom < range.max)?.step ?? ZOOM_RANGES[0]!.step;
}

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** Where zoom in (+1) or out (-1) goes from `zoom`, clamped to 0.2..5 (two decimals, as the framework rounds). */
export function steppedZoom(zoom: number, direction: 1 | -1): number {
  return parseFloat(clampZoom(zoom + direction * zoomStepFor(zoom)).toFixed(2));
}

/** The percent the page bar shows at once, before the framework reports the real value. */
export function predictedPercent(percent: number, direction: 1 | -1): number {
  return direction === 1 ? Math.min(Math.round(percent * 1.2), 300) : Math.max(Math.round(percent / 1.2), 20);
}

export interface PageSize {
  width?: number;
  height?: number;
}

/**
 * The first page's size for the start zoom: the file's page metadata, which
 * is made in the background once the file is open and may not be there yet
 * when the document is; until it is, the same page as the viewer's engine
 * read it (unrotated, as the metadata has it), when the shown document is
 * that first file.
 */
export function startZoomFirstPage(
  metadata: PageSize | null | undefined,
  shownIsFirstFile: boolean,
  enginePage: { size: { width: number; height: number } } | null | undefined,
): PageSize | null {
  if (metadata) return metadata;
  if (!shownIsFirstFile || !enginePage) return null;
  return { width: enginePage.size.width, height: enginePage.size.height };
}

export interface StartZoomInput {
  /** The fit-width zoom the framework computed. */
  fitWidth: number;
  spreadMode: 'none' | 'odd' | 'even';
  /** The first page's size from the file's page metadata, when known. */
  firstPage: { width?: number; height?: number } | null | undefined;
  windowWidth: number;
  windowHeight: number;
}

/**
 * The start zoom, or null when nothing is to be done (fit width unknown,
 * exactly 1, or the window has no size yet). Without page metadata the zoom is
 * min(fit width, 1.44); otherwise fit width, unless at fit width less than
 * 70 % of a portrait page's height (all of a landscape page) would fit the
 * window, in which case the smaller zoom that shows that much.
 */
export function startZoom(input: StartZoomInput): number | null {
  const { fitWidth: F, windowWidth: W, windowHeight: H } = input;
  if (!(F > 0) || F === 1) return null;
  if (W === 0 || H === 0) return null;
  const perSpread = input.spreadMode === 'none' ? 1 : 2;
  const width = input.firstPage?.width;
  const height = input.firstPage?.height;
  const ratio = width !== undefined && height !== undefined && width > 0 && height > 0 ? height / width : null;
  if (ratio === null) return Math.min(F, 1.44);
  const threshold = ratio < 1 ? 100 : 70;
  const drawnHeight = (W / perSpread) * ratio;
  const zoom = (F * (H / drawnHeight)) / (threshold / 100);
  return zoom < F ? zoom : F;
}
