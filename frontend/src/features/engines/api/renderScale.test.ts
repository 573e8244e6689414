import { describe, expect, it } from 'vitest';
import { MAX_CANVAS_SIDE, MAX_THUMBNAIL_CANVAS_AREA, calculateScaleFromFileSize, canvasSize, clampScale } from './renderScale.ts';

const MIB = 1024 * 1024;

describe('render scales', () => {
  it.each([
    [0, 1],
    [10 * MIB - 1, 1],
    [10 * MIB, 0.8],
    [50 * MIB - 1, 0.8],
    [50 * MIB, 0.6],
    [200 * MIB - 1, 0.6],
    [200 * MIB, 0.4],
    [500 * MIB - 1, 0.4],
    [500 * MIB, 0.3],
    [5000 * MIB, 0.3],
  ])('a file of %s bytes is drawn at %s', (bytes, scale) => {
    expect(calculateScaleFromFileSize(bytes)).toBe(scale);
  });

  it.each([
    ['A4 at 1', 595, 842, 1, 1],
    ['A4 at 3', 595, 842, 3, 3],
    ['largest PDF page (200 in square)', 14400, 14400, 1, 4096 / 14400],
    ['a long strip', 100, 200_000, 1, MAX_CANVAS_SIDE / 200_000],
    ['a poster at 0.3', 10_000, 7_000, 0.3, 0.3],
  ])('%s', (_case, width, height, scale, expected) => {
    const clamped = clampScale(width, height, scale);
    expect(clamped).toBeCloseTo(expected, 9);
    expect(Math.max(width, height) * clamped).toBeLessThanOrEqual(MAX_CANVAS_SIDE);
    expect(width * height * clamped * clamped).toBeLessThanOrEqual(MAX_THUMBNAIL_CANVAS_AREA + 1);
  });

  it.each([
    [0, 842, 0.5, 0.5],
    [Number.NaN, 842, 0.5, 0.5],
    [595, 842, 0, 1],
    [Infinity, 842, 1, 1],
  ])('a page of %s × %s keeps a usable scale (%s → %s)', (width, height, scale, expected) => {
    expect(clampScale(width, height, scale)).toBe(expected);
  });

  it('sizes canvases in whole pixels, never below 1 × 1', () => {
    expect(canvasSize({ width: 595.3, height: 841.9 })).toEqual({ width: 595, height: 841 });
    expect(canvasSize({ width: 0.2, height: Number.NaN })).toEqual({ width: 1, height: 1 });
  });
});
