// Remove Blank Pages: pages found blank taken out of one file; the server
// answers an archive of the results, which is unpacked.

import { ToolType, formWithFiles, numberText, toolErrorMessage, unzipResponseHandler, type ToolOperationConfig } from '../../runner/index.ts';

export interface RemoveBlanksParameters {
  threshold: number;
  whitePercent: number;
  includeBlankPages: boolean;
}

export const defaultRemoveBlanksParameters: RemoveBlanksParameters = { threshold: 10, whitePercent: 99.9, includeBlankPages: false };

export const REMOVE_BLANKS_ENDPOINT = '/api/v1/misc/remove-blanks';
export const REMOVE_BLANKS_ENDPOINT_NAME = 'remove-blanks';

export const validateRemoveBlanksParameters = ({ threshold, whitePercent }: RemoveBlanksParameters): boolean =>
  Number.isFinite(threshold) && threshold >= 0 && threshold <= 255 && Number.isFinite(whitePercent) && whitePercent > 0 && whitePercent <= 100;

export function buildRemoveBlanksFormData(parameters: RemoveBlanksParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  form.append('threshold', numberText(parameters.threshold));
  form.append('whitePercent', numberText(parameters.whitePercent));
  return form;
}

/** What the white-percentage box makes of a typed value: a number, else 0.1. */
export function whitePercentOf(value: string | number): number {
  const number = typeof value === 'number' ? value : Number.parseFloat(value);
  return Number.isFinite(number) ? number : 0.1;
}

export const removeBlanksOperationConfig: ToolOperationConfig<RemoveBlanksParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'removeBlanks',
  endpoint: REMOVE_BLANKS_ENDPOINT,
  buildFormData: buildRemoveBlanksFormData,
  responseHandler: unzipResponseHandler,
  defaultParameters: defaultRemoveBlanksParameters,
  getErrorMessage: toolErrorMessage('removeBlanks.error.failed', 'Failed to remove blank pages'),
};
