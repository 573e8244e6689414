// Reorganize Pages: a new page order by a mode or a custom page text.

import { ToolType, formWithFiles, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export const ORGANISE_MODES = [
  '',
  'REVERSE_ORDER',
  'DUPLEX_SORT',
  'BOOKLET_SORT',
  'SIDE_STITCH_BOOKLET_SORT',
  'ODD_EVEN_SPLIT',
  'ODD_EVEN_MERGE',
  'DUPLICATE',
  'REMOVE_FIRST',
  'REMOVE_LAST',
  'REMOVE_FIRST_AND_LAST',
] as const;

export type OrganiseMode = (typeof ORGANISE_MODES)[number];

export interface ReorganizeParameters {
  customMode: OrganiseMode;
  pageNumbers: string;
}

export const defaultReorganizeParameters: ReorganizeParameters = { customMode: '', pageNumbers: '' };

export const REARRANGE_ENDPOINT = '/api/v1/general/rearrange-pages';
export const REARRANGE_ENDPOINT_NAME = 'rearrange-pages';

/** The custom order and "DUPLICATE" need the page text (for DUPLICATE it is the number of copies). */
export const needsPageText = (mode: OrganiseMode): boolean => mode === '' || mode === 'DUPLICATE';

export const validateReorganizeParameters = (parameters: ReorganizeParameters): boolean =>
  !needsPageText(parameters.customMode) || parameters.pageNumbers.trim() !== '';

export function buildReorganizeFormData(parameters: ReorganizeParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  if (parameters.customMode !== '') form.append('customMode', parameters.customMode);
  const pages = parameters.pageNumbers.replace(/\s+/g, '');
  if (pages !== '') form.append('pageNumbers', pages);
  return form;
}

export const reorganizeOperationConfig: ToolOperationConfig<ReorganizeParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'reorganizePages',
  endpoint: REARRANGE_ENDPOINT,
  buildFormData: buildReorganizeFormData,
  defaultParameters: defaultReorganizeParameters,
  getErrorMessage: toolErrorMessage('reorganizePages.error.failed', 'Failed to reorganize pages'),
};
