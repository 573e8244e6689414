// The image of a typed signature: the signer's name drawn on a canvas with
// padding around it, sized to the placement preview when one is known, and
// drawn at twice its display size for a sharp result.

export type TextAlign = 'left' | 'center' | 'right';

export interface TextSignatureStyle {
  fontSize?: number;
  fontFamily?: string;
  color?: string;
  align?: TextAlign;
}

export interface Size {
  width: number;
  height: number;
}

export interface TextSignatureLayout {
  text: string;
  fontSize: number;
  paddingX: number;
  paddingY: number;
  /** The box around the text at the font size. */
  logical: Size;
  /** The size the image is shown and placed at. */
  display: Size;
  /** The bitmap's pixels: twice the display size. */
  pixels: Size;
}

export const MIN_SIGNATURE_SIDE = 12;

/** The sizes of a typed signature; null when the name is blank. */
export function textSignatureLayout(name: string, measuredTextWidth: number, style: TextSignatureStyle = {}, previewSize?: Size | null): TextSignatureLayout | null {
  const text = name.trim();
  if (!text) return null;
  const s = style.fontSize && style.fontSize > 0 ? style.fontSize : 16;
  const paddingX = Math.max(4, Math.round(0.8 * s));
  const paddingY = Math.max(4, Math.round(0.6 * s));
  const logical = {
    width: Math.max(MIN_SIGNATURE_SIDE, measuredTextWidth + 2 * paddingX),
    height: Math.max(MIN_SIGNATURE_SIDE, s + 2 * paddingY),
  };
  let display = { ...logical };
  if (previewSize && previewSize.width > 0 && previewSize.height > 0) {
    const factor = Math.min(previewSize.width / logical.width, previewSize.height / logical.height);
    display = { width: logical.width * factor, height: logical.height * factor };
  }
  display = { width: Math.max(MIN_SIGNATURE_SIDE, display.width), height: Math.max(MIN_SIGNATURE_SIDE, display.height) };
  const pixels = {
    width: Math.max(MIN_SIGNATURE_SIDE, Math.round(display.width * 2)),
    height: Math.max(MIN_SIGNATURE_SIDE, Math.round(display.height * 2)),
  };
  return { text, fontSize: s, paddingX, paddingY, logical, display, pixels };
}

export interface TextSignatureImage {
  dataUrl: string;
  pixelWidth: number;
  pixelHeight: number;
  displayWidth: number;
  displayHeight: number;
}

/** Draws the typed signature; null for a blank name or without a 2D canvas. */
export function renderTextSignature(
  name: string,
  style: TextSignatureStyle = {},
  previewSize?: Size | null,
  makeCanvas: () => HTMLCanvasElement = () => document.createElement('canvas'),
): TextSignatureImage | null {
  if (!name.trim()) return null;
  const canvas = makeCanvas();
  const context = canvas.getContext('2d');
  if (!context) return null;
  const size = style.fontSize && style.fontSize > 0 ? style.fontSize : 16;
  const font = `${size}px ${style.fontFamily || 'Helvetica'}`;
  context.font = font;
  const layout = textSignatureLayout(name, context.measureText(name.trim()).width, style, previewSize);
  if (!layout) return null;
  canvas.width = layout.pixels.width;
  canvas.height = layout.pixels.height;
  // Resizing the canvas resets its state.
  context.scale(layout.pixels.width / layout.logical.width, layout.pixels.height / layout.logical.height);
  context.font = font;
  context.fillStyle = style.color || '#000000';
  context.textBaseline = 'middle';
  const align = style.align ?? 'left';
  context.textAlign = align;
  const x = align === 'center' ? layout.logical.width / 2 : align === 'right' ? layout.logical.width - layout.paddingX : layout.paddingX;
  context.fillText(layout.text, x, layout.logical.height / 2);
  return {
    dataUrl: canvas.toDataURL('image/png'),
    pixelWidth: layout.pixels.width,
    pixelHeight: layout.pixels.height,
    displayWidth: layout.display.width,
    displayHeight: layout.display.height,
  };
}

export interface PreviewArea {
  width: number;
  height: number;
}

/**
 * The size of the placement preview over a page area of the given size: the
 * image scaled down (never up) to fit 35 % of the area and at most 15rem by
 * 10rem, each side at least 0.75rem.
 */
export function placementPreviewSize(image: Size, area: PreviewArea, remPx = 16): Size | null {
  if (!(image.width > 0) || !(image.height > 0)) return null;
  const maxWidth = Math.min(0.35 * area.width, 15 * remPx);
  const maxHeight = Math.min(0.35 * area.height, 10 * remPx);
  const factor = Math.min(1, maxWidth / image.width, maxHeight / image.height);
  const min = 0.75 * remPx;
  return { width: Math.max(min, image.width * factor), height: Math.max(min, image.height * factor) };
}

/** The preview's top-left corner: centred on the pointer, kept 0.25rem inside the area. */
export function placementPreviewPosition(pointer: { x: number; y: number }, size: Size, area: PreviewArea, remPx = 16): { left: number; top: number } {
  const inset = 0.25 * remPx;
  const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));
  return {
    left: clamp(pointer.x - size.width / 2, inset, area.width - size.width - inset),
    top: clamp(pointer.y - size.height / 2, inset, area.height - size.height - inset),
  };
}
