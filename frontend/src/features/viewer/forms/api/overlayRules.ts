// How the field overlay looks: pure rules.

import type { WidgetCoordinates } from './types.ts';

/** The fields belong to the shown file: the same file id, or neither known while fields exist. */
export function belongsToShownFile(fieldsFileId: string | null, shownFileId: string | null, fieldCount: number): boolean {
  if (fieldsFileId !== null || shownFileId !== null) return fieldsFileId === shownFileId;
  return fieldCount > 0;
}

export interface WidgetColours {
  border: string;
  background: string;
  glow: string | null;
}

export function widgetColours({ active, error, toggle }: { active: boolean; error: boolean; toggle: boolean }): WidgetColours {
  const border = error ? '#f44336' : active ? '#2196F3' : 'rgba(33, 150, 243, 0.4)';
  if (!active) return { border, background: 'transparent', glow: null };
  return {
    border,
    background: error ? '#FFEBEE' : '#E3F2FD',
    glow: toggle ? null : error ? 'rgba(244, 67, 54, 0.25)' : 'rgba(33, 150, 243, 0.25)',
  };
}

/** The text size in pixels: the widget's own size scaled, else one that fits its height. */
export function widgetFontSize(widget: Pick<WidgetCoordinates, 'fontSize' | 'height'>, multiline: boolean, scaleY: number): number {
  if (widget.fontSize && widget.fontSize > 0) return widget.fontSize * scaleY;
  const height = widget.height * scaleY;
  return multiline ? Math.max(6, Math.min(0.6 * height, 14)) : Math.max(6, 0.65 * height);
}
