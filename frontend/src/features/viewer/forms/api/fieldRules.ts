// The pure rules of form filling: page geometry, radio values, joined
// choices and the required check.

import type { FormField } from './types.ts';

export interface PageBox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * A widget rectangle (PDF user space, lower-left origin) as a box from the
 * top-left of the page as shown: the page box turned by the page's rotation.
 */
export function widgetBoxOnPage(rect: Rect, box: PageBox, rotationDegrees: number): Rect {
  const llx = rect.x;
  const lly = rect.y;
  const urx = rect.x + rect.width;
  const ury = rect.y + rect.height;
  const turns = ((Math.round(rotationDegrees / 90) % 4) + 4) % 4;
  switch (turns) {
    case 1:
      return { x: lly - box.y0, y: llx - box.x0, width: rect.height, height: rect.width };
    case 2:
      return { x: box.x1 - urx, y: lly - box.y0, width: rect.width, height: rect.height };
    case 3:
      return { x: box.y1 - ury, y: box.x1 - urx, width: rect.height, height: rect.width };
    default:
      return { x: llx - box.x0, y: box.y1 - ury, width: rect.width, height: rect.height };
  }
}

/** The number before "Tf" in a default appearance text; 0 or none gives null. */
export function fontSizeOf(defaultAppearance: string | null | undefined): number | null {
  if (!defaultAppearance) return null;
  const match = /(\d*\.?\d+)\s+Tf/.exec(defaultAppearance);
  if (!match) return null;
  const size = Number(match[1]);
  return size > 0 ? size : null;
}

/**
 * A radio value as an option name. An option stays; else the option whose
 * widget at the same position has the value among its appearance states; else
 * a whole number within range picks that option. Reading keeps any other
 * value; writing also matches an option ignoring case and gives null for a
 * value that maps to none.
 */
export function mapRadioValue(
  value: string,
  options: readonly string[],
  widgetStates: readonly (readonly string[])[],
  writing: boolean,
): string | null {
  if (value === '') return writing ? null : value;
  if (options.includes(value)) return value;
  for (let i = 0; i < widgetStates.length && i < options.length; i++) {
    if (widgetStates[i]?.includes(value)) return options[i] ?? null;
  }
  if (/^\d{1,9}$/.test(value)) {
    const index = Number(value);
    if (index < options.length) return options[index] ?? null;
  }
  if (!writing) return value;
  const lower = value.toLowerCase();
  return options.find((option) => option.toLowerCase() === lower) ?? null;
}

/**
 * Comma-joined choices back into options: the longest run of pieces that
 * names an option is taken whole (so "cat, dog" stays one option when it is
 * one); a piece naming no option is dropped.
 */
export function splitChoices(value: string, options: readonly string[]): string[] {
  const chosen: string[] = [];
  if (value === '') return chosen;
  const pieces = value.split(',');
  let i = 0;
  while (i < pieces.length) {
    let taken = 0;
    for (let j = i; j < pieces.length; j++) {
      if (options.includes(pieces.slice(i, j + 1).join(','))) taken = j - i + 1;
    }
    if (taken > 0) {
      const option = pieces.slice(i, i + taken).join(',');
      if (!chosen.includes(option)) chosen.push(option);
      i += taken;
    } else {
      const trimmed = (pieces[i] ?? '').trim();
      if (options.includes(trimmed) && !chosen.includes(trimmed)) chosen.push(trimmed);
      i += 1;
    }
  }
  return chosen;
}

/** Whether a required field's value counts as not filled in. */
export function isEmptyValue(value: string | undefined): boolean {
  return value === undefined || value.trim() === '' || value === 'Off';
}

/** The required check: the message for a required field left empty, else null. */
export function requiredMessage(field: Pick<FormField, 'required' | 'label'>, value: string | undefined, message: (label: string) => string): string | null {
  return field.required && isEmptyValue(value) ? message(field.label) : null;
}

/** Fields by page index: each field listed once on every page that holds one of its widgets. */
export function groupFieldsByPage(fields: readonly FormField[]): Map<number, FormField[]> {
  const byPage = new Map<number, FormField[]>();
  for (const field of fields) {
    const pages = new Set(field.widgets.map((widget) => widget.pageIndex));
    for (const page of pages) {
      const list = byPage.get(page) ?? [];
      list.push(field);
      byPage.set(page, list);
    }
  }
  return byPage;
}
