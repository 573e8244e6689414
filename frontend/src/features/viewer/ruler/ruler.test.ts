import { PDFDocument, PDFName, PDFString } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { readPageMeasureScales } from './api/measureScales.ts';
import { pointOnPages, toScreen, type PageRect } from './api/pageGeometry.ts';
import {
  conversionText,
  imperialText,
  labelBoxSize,
  measurementLabel,
  metricText,
  scaleForMeasurement,
  scaledText,
  type PageMeasureScales,
  type RulerPoint,
} from './api/rulerRules.ts';

const at = (pageIndex: number, x: number, y: number): RulerPoint => ({ pageIndex, x, y });

describe('ruler text', () => {
  it.each([
    [72, '25.4 mm', '1.00 in'],
    [283.46, '100.0 mm', '3.94 in'],
    [2834.6, '100.0 cm', '3.28 ft'],
    [3000, '1.06 m', '3.47 ft'],
    [0, '0.0 mm', '0.00 in'],
  ])('%f pt reads %s and %s', (points, metric, imperial) => {
    expect(metricText(points)).toBe(metric);
    expect(imperialText(points)).toBe(imperial);
  });

  it('labels a 72-point line 25.4 mm, and on hover 25.4 mm / 1.00 in with its angle', () => {
    expect(measurementLabel(at(0, 10, 10), at(0, 82, 10), null)).toEqual({ text: '25.4 mm', hover: ['25.4 mm / 1.00 in', '∠ 0.0°'] });
    expect(measurementLabel(at(0, 0, 0), at(0, 0, 72), null).hover[1]).toBe('∠ 90.0°');
  });

  it.each([
    // points, factor, unit → scaled, conversion
    [72, 0.5, 'ft', '36.00 ft', '11.0 m'],
    [72, 100, 'mi', '7200 mi', '11587.28 km'],
    [72, 0.01, 'in', '0.720 in', '18.3 mm'],
    [72, 0.05, 'm', '3.600 m', '11.81 ft'],
    [72, 0.001, 'M ', '0.072 M ', '2.83 in'],
    [72, 1.5, 'furlong', '108.0 furlong', null],
  ])('%f pt at %f %s reads %s (%s)', (points, factor, unit, scaled, conversion) => {
    const scale = { factor, unit, ratioLabel: '' };
    expect(scaledText(points, scale)).toBe(scaled);
    expect(conversionText(points, scale)).toBe(conversion);
  });

  it('sizes label boxes by their longest line', () => {
    expect(labelBoxSize(['25.4 mm'], false, false)).toEqual({ width: 80, height: 26 });
    expect(labelBoxSize(['x'.repeat(20)], true, true)).toEqual({ width: 180, height: 62 });
  });
});

describe('measure scales', () => {
  const scale = { factor: 2, unit: 'm', ratioLabel: '1 in = 2 m' };
  const pages: PageMeasureScales[] = [
    { pageHeight: 800, viewports: [{ bbox: [0, 400, 600, 800], scale }] },
    { pageHeight: 800, viewports: [{ bbox: null, scale }] },
  ];
  it.each([
    ['inside the box (top half of the page)', at(0, 10, 10), at(0, 100, 100), scale],
    ['outside the box', at(0, 10, 500), at(0, 100, 600), null],
    ['a viewport without a box', at(1, 0, 0), at(1, 5, 5), scale],
    ['from page 1 to page 2', at(0, 10, 10), at(1, 10, 10), null],
  ])('%s', (_label, start, end, expected) => {
    expect(scaleForMeasurement(start, end, pages)).toEqual(expected);
  });

  it('reads VP viewports and a page Measure; C ≤ 0 or missing gives no scale', async () => {
    const doc = await PDFDocument.create();
    const measure = (c: number, unit = 'ft') =>
      doc.context.obj({ Type: 'Measure', Subtype: 'RL', R: PDFString.of('1 in = 10 ft'), X: [{ Type: 'NumberFormat', U: PDFString.of(unit), C: c }] });
    const withVp = doc.addPage([600, 800]);
    withVp.node.set(PDFName.of('VP'), doc.context.obj([{ Type: 'Viewport', BBox: [0, 0, 300, 400], Measure: measure(10) }, { Type: 'Viewport', BBox: [0, 0, 1, 1] }]));
    doc.addPage([600, 800]).node.set(PDFName.of('Measure'), measure(0.5, 'm'));
    doc.addPage([600, 800]).node.set(PDFName.of('Measure'), measure(0));
    doc.addPage([600, 800]).node.set(PDFName.of('Measure'), measure(-3));
    doc.addPage([600, 800]);
    const scales = await readPageMeasureScales(new Blob([new Uint8Array(await doc.save())]));
    expect(scales?.map((page) => page.viewports)).toEqual([
      [{ bbox: [0, 0, 300, 400], scale: { factor: 10, unit: 'ft', ratioLabel: '1 in = 10 ft' } }],
      [{ bbox: null, scale: { factor: 0.5, unit: 'm', ratioLabel: '1 in = 10 ft' } }],
      [],
      [],
      [],
    ]);
    expect(scales?.[0]?.pageHeight).toBe(800);
    expect(await readPageMeasureScales(new Blob(['not a pdf']))).toBeNull();
  });
});

describe('pointer on the pages', () => {
  // Two pages of 100 × 200 pixels at zoom 2, stacked with a 10-pixel gap.
  const rects: PageRect[] = [
    { pageIndex: 0, left: 50, top: 0, width: 100, height: 200 },
    { pageIndex: 1, left: 50, top: 210, width: 100, height: 200 },
  ];
  it.each([
    ['on page 1', 70, 40, false, at(0, 10, 20)],
    ['on page 2', 150, 410, false, at(1, 50, 100)],
    ['in the gap, no start', 60, 205, false, null],
    ['in the gap with a start: snapped to the nearer page', 60, 207, true, at(1, 5, 0)],
    ['left of the pages with a start', 0, 100, true, at(0, 0, 50)],
  ])('%s', (_label, x, y, snap, expected) => {
    expect(pointOnPages(x, y, rects, 2, snap)).toEqual(expected);
  });

  it('puts a page point back on screen, or nowhere when its page is not drawn', () => {
    expect(toScreen(at(1, 10, 10), rects, 2, { left: 50, top: 0 })).toEqual({ x: 20, y: 230 });
    expect(toScreen(at(5, 10, 10), rects, 2, { left: 0, top: 0 })).toBeNull();
  });
});
