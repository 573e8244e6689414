// Adjust page size/scale: pages (or their content) scaled, or set to a paper size.

import { ToolType, formWithFiles, numberText, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export const PAGE_SIZES = ['KEEP', 'A0', 'A1', 'A2', 'A3', 'A4', 'A5', 'A6', 'LETTER', 'LEGAL'] as const;
export type PageSize = (typeof PAGE_SIZES)[number];

export interface ScalePagesParameters {
  scaleFactor: number;
  pageSize: PageSize;
}

export const defaultScalePagesParameters: ScalePagesParameters = { scaleFactor: 1, pageSize: 'KEEP' };

export const SCALE_PAGES_ENDPOINT = '/api/v1/general/scale-pages';
export const SCALE_PAGES_ENDPOINT_NAME = 'scale-pages';

export const validateScalePagesParameters = (parameters: ScalePagesParameters): boolean =>
  Number.isFinite(parameters.scaleFactor) && parameters.scaleFactor > 0;

export const isPageSize = (value: unknown): value is PageSize => typeof value === 'string' && (PAGE_SIZES as readonly string[]).includes(value);

export function buildScalePagesFormData(parameters: ScalePagesParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  form.append('scaleFactor', numberText(parameters.scaleFactor));
  form.append('pageSize', parameters.pageSize);
  return form;
}

export const scalePagesOperationConfig: ToolOperationConfig<ScalePagesParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'scalePages',
  endpoint: SCALE_PAGES_ENDPOINT,
  buildFormData: buildScalePagesFormData,
  defaultParameters: defaultScalePagesParameters,
  getErrorMessage: toolErrorMessage('adjustPageScale.error.failed', 'An error occurred while adjusting the page scale.'),
};
