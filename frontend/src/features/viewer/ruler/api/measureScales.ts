// Reads the measure dictionaries of a PDF's pages with pdf-lib.

import { PDFArray, PDFDict, PDFName, PDFNumber, PDFString, PDFHexString, type PDFDocument } from 'pdf-lib';
import { readPdfForReading } from '../../api/sharedPdfRead.ts';
import type { MeasureScale, MeasureViewport, PageMeasureScales } from './rulerRules.ts';

function textOf(value: unknown): string | null {
  return value instanceof PDFString || value instanceof PDFHexString ? value.decodeText() : null;
}

/** A Measure dictionary's scale: the first entry of D (else X) with a positive, finite C. */
export function scaleOfMeasure(measure: PDFDict): MeasureScale | null {
  const formats = measure.lookup(PDFName.of('D')) ?? measure.lookup(PDFName.of('X'));
  if (!(formats instanceof PDFArray) || formats.size() === 0) return null;
  const first = formats.lookup(0);
  if (!(first instanceof PDFDict)) return null;
  const c = first.lookup(PDFName.of('C'));
  const factor = c instanceof PDFNumber ? c.asNumber() : Number.NaN;
  if (!Number.isFinite(factor) || factor <= 0) return null;
  return {
    factor,
    unit: textOf(first.lookup(PDFName.of('U'))) ?? 'units',
    ratioLabel: textOf(measure.lookup(PDFName.of('R'))) ?? '',
  };
}

function bboxOf(value: unknown): [number, number, number, number] | null {
  if (!(value instanceof PDFArray) || value.size() < 4) return null;
  const numbers: number[] = [];
  for (let i = 0; i < 4; i++) {
    const item = value.lookup(i);
    if (!(item instanceof PDFNumber)) return null;
    numbers.push(item.asNumber());
  }
  return numbers as [number, number, number, number];
}

/** Per page of a document read by pdf-lib, its viewports with a scale (none: an empty list). */
function measureScalesOf(document: PDFDocument): PageMeasureScales[] {
  return document.getPages().map((page) => {
    const viewports: MeasureViewport[] = [];
    const vp = page.node.lookup(PDFName.of('VP'));
    if (vp instanceof PDFArray) {
      for (let i = 0; i < vp.size(); i++) {
        const entry = vp.lookup(i);
        if (!(entry instanceof PDFDict)) continue;
        const measure = entry.lookup(PDFName.of('Measure'));
        if (!(measure instanceof PDFDict)) continue;
        const scale = scaleOfMeasure(measure);
        if (scale) viewports.push({ bbox: bboxOf(entry.lookup(PDFName.of('BBox'))), scale });
      }
    }
    if (viewports.length === 0) {
      const measure = page.node.lookup(PDFName.of('Measure'));
      const scale = measure instanceof PDFDict ? scaleOfMeasure(measure) : null;
      if (scale) viewports.push({ bbox: null, scale });
    }
    return { viewports, pageHeight: page.getHeight() };
  });
}

/**
 * Per page, its viewports with a scale (none: an empty list); any failure
 * gives null. The file is read once with the viewer's other readers of it.
 */
export async function readPageMeasureScales(file: Blob): Promise<PageMeasureScales[] | null> {
  try {
    return measureScalesOf(await readPdfForReading(file));
  } catch (error) {
    console.warn('[Ruler] Measure scales could not be read:', error);
    return null;
  }
}
