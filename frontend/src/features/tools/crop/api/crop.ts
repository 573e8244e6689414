// Crop: every page cut to one rectangle (in PDF points, origin bottom left),
// or to its content with auto-crop.

import { ToolType, boolText, formWithFiles, numberText, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export interface CropArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CropParameters {
  cropArea: CropArea;
  autoCrop: boolean;
}

export interface PageSize {
  width: number;
  height: number;
}

export const A4_PAGE: PageSize = { width: 595, height: 842 };
export const DEFAULT_CROP_AREA: CropArea = { x: 0, y: 0, width: 595, height: 842 };
export const defaultCropParameters: CropParameters = { cropArea: DEFAULT_CROP_AREA, autoCrop: false };

export const CROP_ENDPOINT = '/api/v1/general/crop';
export const CROP_ENDPOINT_NAME = 'crop';
export const PREVIEW_BOX = 250;
export const HANDLE_REACH = 8;
export const MIN_SCREEN_SIZE = 10;
export const NEW_AREA_SIZE = 20;

export const validateCropParameters = ({ cropArea: a }: CropParameters): boolean =>
  [a.x, a.y, a.width, a.height].every(Number.isFinite) && a.x >= 0 && a.y >= 0 && a.width > 0 && a.height > 0;

/** In the panel the area must also lie within the page. */
export const areaWithinPage = (a: CropArea, page: PageSize): boolean => a.x + a.width <= page.width + 0.01 && a.y + a.height <= page.height + 0.01;

export function buildCropFormData(parameters: CropParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  if (!parameters.autoCrop) {
    const { x, y, width, height } = parameters.cropArea;
    form.append('x', numberText(x));
    form.append('y', numberText(y));
    form.append('width', numberText(width));
    form.append('height', numberText(height));
  }
  form.append('autoCrop', boolText(parameters.autoCrop));
  form.append('removeDataOutsideCrop', 'false');
  return form;
}

export const cropOperationConfig: ToolOperationConfig<CropParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'crop',
  endpoint: CROP_ENDPOINT,
  buildFormData: buildCropFormData,
  defaultParameters: defaultCropParameters,
  getErrorMessage: toolErrorMessage('crop.error.failed', 'Failed to crop PDF'),
};

const oneDecimal = (value: number) => Math.round(value * 10) / 10;

/**
 * Rounded to one decimal and kept on the page: x and y within 0..(page −
 * size), then width and height within what is left of the page. When the
 * width or height is what was just typed, that size gives way instead
 * (the page width minus x), so the position stays where it was.
 */
export function clampArea(area: CropArea, page: PageSize, changed?: keyof CropArea): CropArea {
  const x0 = oneDecimal(area.x);
  const y0 = oneDecimal(area.y);
  let width = oneDecimal(area.width);
  let height = oneDecimal(area.height);
  const inside = (value: number, size: number) => Math.min(Math.max(0, value), size);
  if (changed === 'width') width = Math.min(width, page.width - inside(x0, page.width));
  if (changed === 'height') height = Math.min(height, page.height - inside(y0, page.height));
  const x = Math.max(0, Math.min(x0, page.width - width));
  const y = Math.max(0, Math.min(y0, page.height - height));
  width = Math.min(width, page.width - Math.max(0, x));
  height = Math.min(height, page.height - Math.max(0, y));
  return { x: oneDecimal(x), y: oneDecimal(y), width: oneDecimal(width), height: oneDecimal(height) };
}

export const wholePage = (page: PageSize): CropArea => ({ x: 0, y: 0, width: page.width, height: page.height });

export const isWholePage = (area: CropArea, page: PageSize): boolean =>
  Math.abs(area.x) <= 0.5 && Math.abs(area.y) <= 0.5 && Math.abs(area.width - page.width) <= 0.5 && Math.abs(area.height - page.height) <= 0.5;

export const isDefaultArea = (area: CropArea): boolean =>
  area.x === DEFAULT_CROP_AREA.x && area.y === DEFAULT_CROP_AREA.y && area.width === DEFAULT_CROP_AREA.width && area.height === DEFAULT_CROP_AREA.height;

// --- the preview ------------------------------------------------------------

export interface PreviewGeometry {
  scale: number;
  width: number;
  height: number;
  offsetX: number;
  offsetY: number;
}

export function previewGeometry(page: PageSize, box = PREVIEW_BOX): PreviewGeometry {
  const scale = Math.min(box / page.width, box / page.height);
  const width = page.width * scale;
  const height = page.height * scale;
  return { scale, width, height, offsetX: (box - width) / 2, offsetY: (box - height) / 2 };
}

/** A rectangle on the screen (y down), relative to the preview box. */
export interface ScreenRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function areaToScreen(area: CropArea, page: PageSize, g: PreviewGeometry): ScreenRect {
  return {
    left: g.offsetX + area.x * g.scale,
    top: g.offsetY + (page.height - area.y - area.height) * g.scale,
    width: area.width * g.scale,
    height: area.height * g.scale,
  };
}

export function screenToArea(rect: ScreenRect, page: PageSize, g: PreviewGeometry): CropArea {
  return {
    x: (rect.left - g.offsetX) / g.scale,
    y: page.height - (rect.top - g.offsetY + rect.height) / g.scale,
    width: rect.width / g.scale,
    height: rect.height / g.scale,
  };
}

export type Handle = 'nw' | 'ne' | 'sw' | 'se' | 'n' | 'e' | 's' | 'w';
export type Grab = { kind: 'handle'; handle: Handle } | { kind: 'move' } | { kind: 'new' } | { kind: 'none' };

export function handlePoints(rect: ScreenRect): Record<Handle, { x: number; y: number }> {
  const right = rect.left + rect.width;
  const bottom = rect.top + rect.height;
  const midX = rect.left + rect.width / 2;
  const midY = rect.top + rect.height / 2;
  return {
    nw: { x: rect.left, y: rect.top },
    ne: { x: right, y: rect.top },
    sw: { x: rect.left, y: bottom },
    se: { x: right, y: bottom },
    n: { x: midX, y: rect.top },
    e: { x: right, y: midY },
    s: { x: midX, y: bottom },
    w: { x: rect.left, y: midY },
  };
}

const HANDLE_ORDER: Handle[] = ['nw', 'ne', 'sw', 'se', 'n', 'e', 's', 'w'];

/** What a press at (x, y) grabs: a handle within reach, the area to move, or a new area on the page. */
export function grabAt(x: number, y: number, rect: ScreenRect, g: PreviewGeometry): Grab {
  const points = handlePoints(rect);
  for (const handle of HANDLE_ORDER) {
    const point = points[handle];
    if (Math.abs(point.x - x) <= HANDLE_REACH && Math.abs(point.y - y) <= HANDLE_REACH) return { kind: 'handle', handle };
  }
  if (x >= rect.left && x <= rect.left + rect.width && y >= rect.top && y <= rect.top + rect.height) return { kind: 'move' };
  if (x >= g.offsetX && x <= g.offsetX + g.width && y >= g.offsetY && y <= g.offsetY + g.height) return { kind: 'new' };
  return { kind: 'none' };
}

/** The rectangle kept inside the thumbnail. */
function insideThumbnail(rect: ScreenRect, g: PreviewGeometry): ScreenRect {
  const width = Math.min(rect.width, g.width);
  const height = Math.min(rect.height, g.height);
  const left = Math.min(Math.max(rect.left, g.offsetX), g.offsetX + g.width - width);
  const top = Math.min(Math.max(rect.top, g.offsetY), g.offsetY + g.height - height);
  return { left, top, width, height };
}

export function moveRect(start: ScreenRect, dx: number, dy: number, g: PreviewGeometry): ScreenRect {
  return insideThumbnail({ ...start, left: start.left + dx, top: start.top + dy }, g);
}

/** Drags one handle by (dx, dy), keeping at least 10 px each way and the thumbnail's bounds. */
export function resizeRect(start: ScreenRect, handle: Handle, dx: number, dy: number, g: PreviewGeometry): ScreenRect {
  let left = start.left;
  let top = start.top;
  let right = start.left + start.width;
  let bottom = start.top + start.height;
  const minX = g.offsetX;
  const maxX = g.offsetX + g.width;
  const minY = g.offsetY;
  const maxY = g.offsetY + g.height;
  if (handle.includes('w')) left = Math.min(Math.max(minX, left + dx), right - MIN_SCREEN_SIZE);
  if (handle.includes('e')) right = Math.max(Math.min(maxX, right + dx), left + MIN_SCREEN_SIZE);
  if (handle.includes('n')) top = Math.min(Math.max(minY, top + dy), bottom - MIN_SCREEN_SIZE);
  if (handle.includes('s')) bottom = Math.max(Math.min(maxY, bottom + dy), top + MIN_SCREEN_SIZE);
  return { left, top, width: right - left, height: bottom - top };
}

/** A new 20 × 20 px area at the press point (inside the thumbnail). */
export function newRectAt(x: number, y: number, g: PreviewGeometry): ScreenRect {
  return insideThumbnail({ left: x, top: y, width: NEW_AREA_SIZE, height: NEW_AREA_SIZE }, g);
}

/** An area from the tour's event detail, when it is one. */
export function areaFromDetail(detail: unknown): CropArea | null {
  if (!detail || typeof detail !== 'object') return null;
  const { x, y, width, height } = detail as Record<string, unknown>;
  if ([x, y, width, height].every((value) => typeof value === 'number' && Number.isFinite(value))) {
    return { x: x as number, y: y as number, width: width as number, height: height as number };
  }
  return null;
}
