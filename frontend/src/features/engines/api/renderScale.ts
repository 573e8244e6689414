// Render scales. WebKit draws nothing on a canvas past 16384 pixels a side
// or 16384² pixels in all, and a canvas that large is a gibibyte of memory;
// thumbnails are clamped well below that.

const MIB = 1024 * 1024;

/** Largest canvas side WebKit draws on. */
export const MAX_CANVAS_SIDE = 16384;
/** Largest canvas the thumbnails draw: 16 Mpx, 64 MiB of pixels. */
export const MAX_THUMBNAIL_CANVAS_AREA = 4096 * 4096;

/** The render scale for a file of `bytes`: smaller for larger files. */
export function calculateScaleFromFileSize(bytes: number): number {
  if (bytes < 10 * MIB) return 1;
  if (bytes < 50 * MIB) return 0.8;
  if (bytes < 200 * MIB) return 0.6;
  if (bytes < 500 * MIB) return 0.4;
  return 0.3;
}

/**
 * `scale`, lowered where a page of `width` × `height` (at scale 1) would need
 * a canvas wider or taller than WebKit draws, or larger than `maxArea`.
 * Pages of no usable size keep the scale (the canvas is at least 1 × 1).
 */
export function clampScale(width: number, height: number, scale: number, maxArea = MAX_THUMBNAIL_CANVAS_AREA): number {
  if (!(width > 0 && height > 0 && scale > 0) || !Number.isFinite(width * height * scale)) return scale > 0 ? scale : 1;
  const bySide = MAX_CANVAS_SIDE / Math.max(width, height);
  const byArea = Math.sqrt(maxArea / (width * height));
  return Math.min(scale, bySide, byArea);
}

/** The canvas size for a viewport: whole pixels, at least 1 × 1. */
export function canvasSize(viewport: { width: number; height: number }): { width: number; height: number } {
  const whole = (value: number) => (Number.isFinite(value) ? Math.max(1, Math.floor(value)) : 1);
  return { width: whole(viewport.width), height: whole(viewport.height) };
}
