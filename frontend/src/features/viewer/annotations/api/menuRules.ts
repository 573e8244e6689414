// What the floating menu of a selected annotation offers and what each of
// its controls writes into the annotation: kinds, shown colours and widths,
// and the patches of colour, width, opacity and property changes.

import { PdfAnnotationSubtype, PdfStandardFont, type PdfAnnotationObject } from '@embedpdf/models';

export type AnnotationKind = 'textMarkup' | 'ink' | 'inkHighlighter' | 'text' | 'note' | 'shape' | 'line' | 'stamp' | 'redact' | 'other';

export type MenuControl = 'colour' | 'textColour' | 'background' | 'strokeColour' | 'fillColour' | 'opacity' | 'width' | 'editText' | 'properties' | 'delete';

export const COLOUR_SWATCHES = ['#000000', '#ffffff', '#ff0000', '#00ff00', '#0000ff', '#ffff00', '#ff00ff', '#00ffff', '#ffa500', 'transparent'] as const;

type Loose = PdfAnnotationObject & Record<string, unknown>;

function customTool(annotation: PdfAnnotationObject): string | undefined {
  const custom = (annotation as { custom?: unknown }).custom;
  if (custom && typeof custom === 'object') {
    const tool = (custom as Record<string, unknown>).toolId;
    if (typeof tool === 'string') return tool;
  }
  return undefined;
}

export function annotationKind(annotation: PdfAnnotationObject): AnnotationKind {
  switch (annotation.type) {
    case PdfAnnotationSubtype.HIGHLIGHT:
    case PdfAnnotationSubtype.UNDERLINE:
    case PdfAnnotationSubtype.SQUIGGLY:
    case PdfAnnotationSubtype.STRIKEOUT:
      return 'textMarkup';
    case PdfAnnotationSubtype.INK:
      return customTool(annotation) === 'inkHighlighter' ? 'inkHighlighter' : 'ink';
    case PdfAnnotationSubtype.FREETEXT:
      return customTool(annotation) === 'note' ? 'note' : 'text';
    case PdfAnnotationSubtype.SQUARE:
    case PdfAnnotationSubtype.CIRCLE:
    case PdfAnnotationSubtype.POLYGON:
      return 'shape';
    case PdfAnnotationSubtype.LINE:
    case PdfAnnotationSubtype.POLYLINE:
      return 'line';
    case PdfAnnotationSubtype.STAMP:
      return 'stamp';
    case PdfAnnotationSubtype.REDACT:
      return 'redact';
    default:
      return 'other';
  }
}

const CONTROLS: Record<AnnotationKind, readonly MenuControl[]> = {
  textMarkup: ['colour', 'opacity', 'delete'],
  ink: ['colour', 'width', 'delete'],
  inkHighlighter: ['colour', 'width', 'opacity', 'delete'],
  text: ['textColour', 'background', 'editText', 'properties', 'delete'],
  note: ['textColour', 'background', 'editText', 'properties', 'delete'],
  shape: ['strokeColour', 'fillColour', 'properties', 'delete'],
  line: ['colour', 'width', 'delete'],
  stamp: ['delete'],
  redact: [],
  other: ['colour', 'delete'],
};

export function menuControls(kind: AnnotationKind): readonly MenuControl[] {
  return CONTROLS[kind];
}

/** The width slider's range in points; null when the kind has no width slider. */
export function widthRange(kind: AnnotationKind): { min: number; max: number } | null {
  if (kind === 'ink' || kind === 'line') return { min: 1, max: 12 };
  if (kind === 'inkHighlighter') return { min: 1, max: 20 };
  return null;
}

const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

/** The colour the main swatch shows. */
export function shownColour(annotation: PdfAnnotationObject): string {
  const a = annotation as Loose;
  const kind = annotationKind(annotation);
  if (kind === 'text' || kind === 'note') return str(a.fontColor) ?? str(a.textColor) ?? '#000000';
  if (kind === 'line' || kind === 'shape') return str(a.strokeColor) ?? str(a.color) ?? '#000000';
  return str(a.color) ?? str(a.strokeColor) ?? '#000000';
}

export function shownFillColour(annotation: PdfAnnotationObject): string {
  return str((annotation as Loose).color) ?? '#0000ff';
}

export function shownBackgroundColour(annotation: PdfAnnotationObject): string {
  const a = annotation as Loose;
  return str(a.backgroundColor) ?? str(a.color) ?? '#ffffff';
}

/** The width shown: stroke width, border width, line width, thickness, else 2. */
export function shownWidth(annotation: PdfAnnotationObject): number {
  const a = annotation as Loose;
  return num(a.strokeWidth) ?? num(a.borderWidth) ?? num(a.lineWidth) ?? num(a.thickness) ?? 2;
}

export function shownOpacity(annotation: PdfAnnotationObject): number {
  return num((annotation as Loose).opacity) ?? 1;
}

export type ColourTarget = 'stroke' | 'fill' | 'background' | 'text' | 'main';

/** The fields a colour change writes. */
export function colourPatch(annotation: PdfAnnotationObject, target: ColourTarget, colour: string): Record<string, unknown> {
  const a = annotation as Loose;
  switch (target) {
    case 'stroke':
      return { strokeColor: colour, color: str(a.color) ?? '#0000ff', strokeWidth: shownWidth(annotation) };
    case 'fill':
      return { color: colour, strokeColor: str(a.strokeColor) ?? '#000000', strokeWidth: shownWidth(annotation) };
    case 'background':
      return { backgroundColor: colour, fillColor: colour, color: colour };
    case 'text':
      return {
        textColor: colour,
        fontColor: colour,
        fontSize: num(a.fontSize) ?? 14,
        fontFamily: num(a.fontFamily) ?? PdfStandardFont.Helvetica,
        contents: typeof a.contents === 'string' ? a.contents : '',
      };
    case 'main': {
      const patch: Record<string, unknown> = { color: colour };
      const kind = annotationKind(annotation);
      if (kind === 'textMarkup') Object.assign(patch, { strokeColor: colour, fillColor: colour, opacity: shownOpacity(annotation) });
      else if (kind === 'line') Object.assign(patch, { strokeColor: colour, strokeWidth: shownWidth(annotation), lineWidth: shownWidth(annotation) });
      else if (kind === 'ink' || kind === 'inkHighlighter')
        Object.assign(patch, { strokeColor: colour, strokeWidth: shownWidth(annotation), opacity: shownOpacity(annotation) });
      return patch;
    }
  }
}

/** Width slider: ink keeps its colour and opacity with it. */
export function widthPatch(annotation: PdfAnnotationObject, width: number): Record<string, unknown> {
  const kind = annotationKind(annotation);
  if (kind === 'line') return { strokeWidth: width, lineWidth: width };
  return { strokeWidth: width };
}

/** Opacity from a 10..100 percent slider; shapes move their fill and stroke opacity with it. */
export function opacityPatch(annotation: PdfAnnotationObject, percent: number): Record<string, unknown> {
  const opacity = Math.min(100, Math.max(10, percent)) / 100;
  if (annotationKind(annotation) === 'shape') return { opacity, strokeOpacity: opacity, fillOpacity: opacity };
  return { opacity };
}

export function borderPatch(on: boolean): Record<string, unknown> {
  return { strokeWidth: on ? 1 : 0 };
}
