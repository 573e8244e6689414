// Add Page Numbers: numbers (or a text around them) stamped at one of nine
// places on the chosen pages.

import { ToolType, formWithFiles, numberText, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export const MARGINS = ['small', 'medium', 'large', 'x-large'] as const;
export const FONT_TYPES = ['Times', 'Helvetica', 'Courier'] as const;

export interface AddPageNumbersParameters {
  customMargin: (typeof MARGINS)[number];
  position: number;
  fontSize: number;
  fontType: (typeof FONT_TYPES)[number];
  startingNumber: number;
  pagesToNumber: string;
  customText: string;
  zeroPad: number;
}

export const defaultAddPageNumbersParameters: AddPageNumbersParameters = {
  customMargin: 'medium',
  position: 8,
  fontSize: 12,
  fontType: 'Times',
  startingNumber: 1,
  pagesToNumber: '',
  customText: '',
  zeroPad: 0,
};

export const ADD_PAGE_NUMBERS_ENDPOINT = '/api/v1/misc/add-page-numbers';
export const ADD_PAGE_NUMBERS_ENDPOINT_NAME = 'add-page-numbers';
/** The page size assumed until the first page is read. */
export const DEFAULT_PAGE = { width: 595.28, height: 841.89 };
export const DEFAULT_RATIO = 0.707;

export const validateAddPageNumbersParameters = (p: AddPageNumbersParameters): boolean => p.fontSize > 0 && p.startingNumber > 0;

export function buildAddPageNumbersFormData(p: AddPageNumbersParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  form.append('customMargin', p.customMargin);
  form.append('position', numberText(p.position));
  form.append('fontSize', numberText(p.fontSize));
  form.append('fontType', p.fontType);
  form.append('startingNumber', numberText(p.startingNumber));
  form.append('pagesToNumber', p.pagesToNumber);
  form.append('customText', p.customText);
  form.append('zeroPad', numberText(p.zeroPad));
  return form;
}

export const addPageNumbersOperationConfig: ToolOperationConfig<AddPageNumbersParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'addPageNumbers',
  endpoint: ADD_PAGE_NUMBERS_ENDPOINT,
  buildFormData: buildAddPageNumbersFormData,
  defaultParameters: defaultAddPageNumbersParameters,
  getErrorMessage: toolErrorMessage('addPageNumbers.error.failed', 'Add page numbers operation failed'),
};

/**
 * The page the preview shows: the first entry of the selection that is a
 * range "a-b" with a > 0 (a) or starts with a positive whole number; else 1.
 */
export function previewPageOf(selection: string): number {
  for (const raw of selection.split(',')) {
    const entry = raw.trim();
    if (entry === '') continue;
    const range = /^(\d+)\s*-\s*(\d+)$/.exec(entry);
    if (range) {
      const from = Number(range[1]);
      if (from > 0) return from;
      continue;
    }
    const leading = /^(\d+)/.exec(entry);
    if (leading && Number(leading[1]) > 0) return Number(leading[1]);
  }
  return 1;
}

/**
 * Whether a picture is light: the average luminance of every d-th pixel
 * (RGBA data) above 128.
 */
export function isLightImage(data: ArrayLike<number>, width: number, height: number): boolean {
  const pixels = width * height;
  if (pixels <= 0) return true;
  const step = Math.max(1, Math.floor(pixels / (Math.min(100, width) * Math.min(100, height))));
  let sum = 0;
  let count = 0;
  for (let pixel = 0; pixel < pixels; pixel += step) {
    const i = pixel * 4;
    sum += 0.299 * (data[i] ?? 0) + 0.587 * (data[i + 1] ?? 0) + 0.114 * (data[i + 2] ?? 0);
    count++;
  }
  return count === 0 || sum / count > 128;
}

/** An emptied number field: its default. */
export function numberOr(value: string | number, fallback: number, minimum: number): number {
  const number = typeof value === 'number' ? value : Number.parseFloat(value);
  if (!Number.isFinite(number)) return fallback;
  return Math.max(minimum, number);
}
