// The annotation tools the viewer registers with the framework, their
// default styles, and the style presets that tool panels apply through
// `activateAnnotationTool` and `setAnnotationStyle`. Plain data and
// functions: the framework objects are built from these in the layer.

import { PdfAnnotationLineEnding, PdfAnnotationSubtype, PdfStandardFont, PdfTextAlignment, type PdfAnnotationObject } from '@embedpdf/models';

export const ANNOTATION_AUTHOR = 'Digital Signature';

/** The ids of the tools the layer registers, in registration order. */
export const ANNOTATION_TOOL_IDS = [
  'highlight',
  'underline',
  'strikeout',
  'squiggly',
  'ink',
  'inkHighlighter',
  'square',
  'circle',
  'line',
  'lineArrow',
  'polyline',
  'polygon',
  'text',
  'note',
  'stamp',
  'signatureStamp',
  'signatureInk',
] as const;

export type AnnotationToolId = (typeof ANNOTATION_TOOL_IDS)[number];
/** What tool panels may ask for: a registered tool, or "select" (no tool). */
export type AnnotationToolRequest = AnnotationToolId | 'select';

export const BASE_COLOURS = {
  highlight: '#ffd54f',
  underline: '#ffb300',
  strikeout: '#e53935',
  squiggly: '#00acc1',
  ink: '#1f2933',
  inkHighlighter: '#ffd54f',
  text: '#111111',
  note: '#ffd54f',
  shapeFill: '#0000ff',
  shapeStroke: '#cf5b5b',
  shapeOpacity: 0.5,
  line: '#1565c0',
} as const;

/** The style options a tool panel passes. */
export interface AnnotationToolOptions {
  color?: string;
  opacity?: number;
  thickness?: number;
  fontSize?: number;
  fontFamily?: string;
  textAlign?: number;
  fillColor?: string;
  strokeColor?: string;
  borderWidth?: number;
  fillOpacity?: number;
  strokeOpacity?: number;
  icon?: string;
  contents?: string;
  imageSrc?: string;
  imageSize?: { width: number; height: number };
  customData?: Record<string, unknown>;
}

export const NOTE_ICONS = ['Comment', 'Key', 'Note', 'Help', 'NewParagraph', 'Paragraph', 'Insert'] as const;

const FONT_BY_NAME: Record<string, PdfStandardFont> = {
  helvetica: PdfStandardFont.Helvetica,
  arial: PdfStandardFont.Helvetica,
  'times-roman': PdfStandardFont.Times_Roman,
  times: PdfStandardFont.Times_Roman,
  georgia: PdfStandardFont.Times_Roman,
  courier: PdfStandardFont.Courier,
};

/** The PDF standard font for a family name; Helvetica for anything unknown. */
export function standardFont(name: string | undefined): PdfStandardFont {
  return FONT_BY_NAME[(name ?? 'Helvetica').trim().toLowerCase()] ?? PdfStandardFont.Helvetica;
}

export function fontName(font: PdfStandardFont | undefined): string {
  if (font === PdfStandardFont.Times_Roman) return 'Times-Roman';
  if (font === PdfStandardFont.Courier) return 'Courier';
  return 'Helvetica';
}

/** How a registered tool differs from the framework's tool it is built on. */
export interface ToolDefinition {
  id: AnnotationToolId;
  name: string;
  /** The framework tool whose handlers and transforms the tool reuses. */
  base: string;
  cursor: string;
  exclusive: boolean;
  textSelection?: boolean;
  matchScore: (annotation: PdfAnnotationObject) => number;
  defaults: Record<string, unknown>;
  clickBehavior?: Record<string, unknown>;
  /** Stays active after creating (undefined: the framework's default). */
  staysActive?: boolean;
}

const is =
  (type: PdfAnnotationSubtype, score: number, extra?: (a: PdfAnnotationObject) => boolean) =>
  (a: PdfAnnotationObject): number =>
    a.type === type && (!extra || extra(a)) ? score : 0;

const inkColour = (a: PdfAnnotationObject): string | undefined => {
  const ink = a as { strokeColor?: string; color?: string };
  return (ink.strokeColor ?? ink.color)?.toLowerCase();
};

const shapeDefaults = (type: PdfAnnotationSubtype) => ({
  type,
  color: BASE_COLOURS.shapeFill,
  strokeColor: BASE_COLOURS.shapeStroke,
  opacity: BASE_COLOURS.shapeOpacity,
  strokeWidth: 1,
});

export const TOOL_DEFINITIONS: readonly ToolDefinition[] = [
  { id: 'highlight', name: 'Highlight', base: 'highlight', cursor: 'text', exclusive: true, textSelection: true, matchScore: is(PdfAnnotationSubtype.HIGHLIGHT, 10), defaults: { type: PdfAnnotationSubtype.HIGHLIGHT, strokeColor: BASE_COLOURS.highlight, color: BASE_COLOURS.highlight, opacity: 0.6 }, staysActive: true },
  { id: 'underline', name: 'Underline', base: 'underline', cursor: 'text', exclusive: true, textSelection: true, matchScore: is(PdfAnnotationSubtype.UNDERLINE, 10), defaults: { type: PdfAnnotationSubtype.UNDERLINE, strokeColor: BASE_COLOURS.underline, color: BASE_COLOURS.underline, opacity: 1 }, staysActive: true },
  { id: 'strikeout', name: 'Strikeout', base: 'strikeout', cursor: 'text', exclusive: true, textSelection: true, matchScore: is(PdfAnnotationSubtype.STRIKEOUT, 10), defaults: { type: PdfAnnotationSubtype.STRIKEOUT, strokeColor: BASE_COLOURS.strikeout, color: BASE_COLOURS.strikeout, opacity: 1 }, staysActive: true },
  { id: 'squiggly', name: 'Squiggly', base: 'squiggly', cursor: 'text', exclusive: true, textSelection: true, matchScore: is(PdfAnnotationSubtype.SQUIGGLY, 10), defaults: { type: PdfAnnotationSubtype.SQUIGGLY, strokeColor: BASE_COLOURS.squiggly, color: BASE_COLOURS.squiggly, opacity: 1 }, staysActive: true },
  { id: 'ink', name: 'Pen', base: 'ink', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.INK, 10), defaults: { type: PdfAnnotationSubtype.INK, strokeColor: BASE_COLOURS.ink, color: BASE_COLOURS.ink, opacity: 1, strokeWidth: 2 }, staysActive: true },
  { id: 'inkHighlighter', name: 'Ink Highlighter', base: 'inkHighlighter', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.INK, 8, (a) => inkColour(a) === BASE_COLOURS.inkHighlighter), defaults: { type: PdfAnnotationSubtype.INK, strokeColor: BASE_COLOURS.inkHighlighter, color: BASE_COLOURS.inkHighlighter, opacity: 0.5, strokeWidth: 6 }, staysActive: true },
  { id: 'square', name: 'Square', base: 'square', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.SQUARE, 10), defaults: shapeDefaults(PdfAnnotationSubtype.SQUARE), clickBehavior: { enabled: true, defaultSize: { width: 120, height: 90 } }, staysActive: false },
  { id: 'circle', name: 'Circle', base: 'circle', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.CIRCLE, 10), defaults: shapeDefaults(PdfAnnotationSubtype.CIRCLE), clickBehavior: { enabled: true, defaultSize: { width: 100, height: 100 } }, staysActive: false },
  { id: 'line', name: 'Line', base: 'line', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.LINE, 10), defaults: { type: PdfAnnotationSubtype.LINE, strokeColor: BASE_COLOURS.line, color: BASE_COLOURS.line, opacity: 1, strokeWidth: 2 }, clickBehavior: { enabled: true, defaultLength: 120, defaultAngle: 0 }, staysActive: false },
  {
    id: 'lineArrow',
    name: 'Arrow',
    base: 'lineArrow',
    cursor: 'crosshair',
    exclusive: true,
    matchScore: is(PdfAnnotationSubtype.LINE, 9, (a) => (a as { lineEndings?: { end?: PdfAnnotationLineEnding } }).lineEndings?.end === PdfAnnotationLineEnding.ClosedArrow),
    defaults: { type: PdfAnnotationSubtype.LINE, strokeColor: BASE_COLOURS.line, color: BASE_COLOURS.line, opacity: 1, strokeWidth: 2, lineEndings: { start: PdfAnnotationLineEnding.None, end: PdfAnnotationLineEnding.ClosedArrow } },
    clickBehavior: { enabled: true, defaultLength: 120, defaultAngle: 0 },
    staysActive: false,
  },
  { id: 'polyline', name: 'Polyline', base: 'polyline', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.POLYLINE, 10), defaults: { type: PdfAnnotationSubtype.POLYLINE, strokeColor: BASE_COLOURS.line, color: BASE_COLOURS.line, opacity: 1, strokeWidth: 2 }, staysActive: false },
  { id: 'polygon', name: 'Polygon', base: 'polygon', cursor: 'crosshair', exclusive: true, matchScore: is(PdfAnnotationSubtype.POLYGON, 10), defaults: shapeDefaults(PdfAnnotationSubtype.POLYGON), clickBehavior: { enabled: true, defaultSize: { width: 140, height: 100 } }, staysActive: false },
  {
    id: 'text',
    name: 'Text',
    base: 'freeText',
    cursor: 'text',
    exclusive: true,
    matchScore: is(PdfAnnotationSubtype.FREETEXT, 10),
    defaults: { type: PdfAnnotationSubtype.FREETEXT, fontColor: BASE_COLOURS.text, fontSize: 14, fontFamily: PdfStandardFont.Helvetica, opacity: 1, color: '#fffef7', backgroundColor: '#fffef7', contents: 'Text' },
    staysActive: true,
  },
  {
    id: 'note',
    name: 'Note',
    base: 'freeText',
    cursor: 'pointer',
    exclusive: true,
    matchScore: is(PdfAnnotationSubtype.FREETEXT, 8),
    defaults: { type: PdfAnnotationSubtype.FREETEXT, fontColor: '#1b1b1b', strokeColor: '#ffa000', color: '#fff8e1', backgroundColor: '#fff8e1', opacity: 1, contents: 'Note', fontSize: 12 },
    clickBehavior: { enabled: true, defaultSize: { width: 160, height: 100 }, defaultContent: 'Note' },
    staysActive: true,
  },
  { id: 'stamp', name: 'Image Stamp', base: 'stamp', cursor: 'copy', exclusive: false, matchScore: is(PdfAnnotationSubtype.STAMP, 5), defaults: { type: PdfAnnotationSubtype.STAMP }, staysActive: false },
  { id: 'signatureStamp', name: 'Digital Signature', base: 'stamp', cursor: 'copy', exclusive: false, matchScore: () => 0, defaults: { type: PdfAnnotationSubtype.STAMP } },
  { id: 'signatureInk', name: 'Signature Draw', base: 'ink', cursor: 'crosshair', exclusive: true, matchScore: () => 0, defaults: { type: PdfAnnotationSubtype.INK, strokeColor: '#000000', color: '#000000', opacity: 1, strokeWidth: 2 } },
];

export function toolDefinition(id: string): ToolDefinition | undefined {
  return TOOL_DEFINITIONS.find((tool) => tool.id === id);
}

export type ToolPreset = Record<string, unknown>;

const orDefault = <T>(value: T | undefined | null, fallback: T): T => (value === undefined || value === null ? fallback : value);

/**
 * The defaults a tool gets for the given options; null for "select" and
 * unknown tools. The options' custom data (plus the tool id, so an
 * annotation tells which tool made it) goes into every preset.
 */
export function buildToolPreset(toolId: string, options: AnnotationToolOptions = {}): ToolPreset | null {
  const o = options;
  let preset: ToolPreset;
  switch (toolId) {
    case 'highlight':
    case 'underline':
    case 'strikeout':
    case 'squiggly': {
      const colour = orDefault(o.color, BASE_COLOURS[toolId]);
      preset = { color: colour, strokeColor: colour, opacity: orDefault(o.opacity, toolId === 'highlight' ? 0.6 : 1) };
      break;
    }
    case 'ink':
    case 'signatureInk':
    case 'inkHighlighter': {
      const highlighter = toolId === 'inkHighlighter';
      const colour = orDefault(o.color, highlighter ? BASE_COLOURS.inkHighlighter : BASE_COLOURS.ink);
      preset = {
        color: colour,
        strokeColor: colour,
        opacity: orDefault(o.opacity, highlighter ? 0.6 : 1),
        strokeWidth: orDefault(o.thickness, highlighter ? 6 : 2),
      };
      break;
    }
    case 'text': {
      preset = {
        fontColor: orDefault(o.color, BASE_COLOURS.text),
        fontSize: orDefault(o.fontSize, 14),
        fontFamily: standardFont(o.fontFamily),
        textAlign: orDefault(o.textAlign, PdfTextAlignment.Left),
        opacity: orDefault(o.opacity, 1),
        strokeWidth: orDefault(o.thickness, 1),
      };
      if (o.fillColor) Object.assign(preset, { color: o.fillColor, backgroundColor: o.fillColor });
      break;
    }
    case 'note': {
      const fill = orDefault(o.fillColor, BASE_COLOURS.note);
      preset = {
        fontColor: orDefault(o.color, BASE_COLOURS.text),
        color: fill,
        backgroundColor: fill,
        fontFamily: PdfStandardFont.Helvetica,
        textAlign: PdfTextAlignment.Left,
        fontSize: 12,
        opacity: 1,
        strokeWidth: orDefault(o.thickness, 0),
        contents: orDefault(o.contents, 'Note'),
        icon: o.icon && (NOTE_ICONS as readonly string[]).includes(o.icon) ? o.icon : 'Comment',
      };
      break;
    }
    case 'square':
    case 'circle':
    case 'polygon':
      preset = {
        color: orDefault(o.fillColor, BASE_COLOURS.shapeFill),
        strokeColor: orDefault(o.strokeColor, BASE_COLOURS.shapeStroke),
        opacity: orDefault(o.opacity, BASE_COLOURS.shapeOpacity),
        fillOpacity: orDefault(o.fillOpacity, BASE_COLOURS.shapeOpacity),
        strokeOpacity: orDefault(o.strokeOpacity, BASE_COLOURS.shapeOpacity),
        strokeWidth: orDefault(o.borderWidth, 1),
      };
      break;
    case 'line':
    case 'lineArrow': {
      const colour = orDefault(o.color, BASE_COLOURS.line);
      preset = { color: colour, strokeColor: colour, opacity: 1, strokeWidth: orDefault(o.borderWidth, 2) };
      if (toolId === 'lineArrow') preset.lineEndings = { start: PdfAnnotationLineEnding.None, end: PdfAnnotationLineEnding.ClosedArrow };
      break;
    }
    case 'polyline': {
      const colour = orDefault(o.color, BASE_COLOURS.line);
      preset = { color: colour, strokeColor: colour, opacity: orDefault(o.opacity, 1), strokeWidth: orDefault(o.borderWidth, 2) };
      break;
    }
    case 'stamp':
    case 'signatureStamp':
      preset = {};
      if (o.imageSrc) preset.imageSrc = o.imageSrc;
      if (o.imageSize) preset.imageSize = o.imageSize;
      break;
    default:
      return null;
  }
  preset.custom = { ...(o.customData ?? {}), toolId };
  return preset;
}
