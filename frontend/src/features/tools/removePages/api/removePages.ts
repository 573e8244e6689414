// Remove Pages: the listed pages of one file taken out.

import { ToolType, formWithFiles, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export interface RemovePagesParameters {
  pageNumbers: string;
}

export const defaultRemovePagesParameters: RemovePagesParameters = { pageNumbers: '' };

export const REMOVE_PAGES_ENDPOINT = '/api/v1/general/remove-pages';
export const REMOVE_PAGES_ENDPOINT_NAME = 'remove-pages';

const POSITIVE = '[1-9]\\d*';
const ITEM = new RegExp(`^(?:all|${POSITIVE}|${POSITIVE}-(?:${POSITIVE})?)$`, 'i');
const EXPRESSION = /^[\dn+\-*/() ]+$/;

/** The text as sent: white space around commas, then all white space, removed. */
export function compactPageList(text: string): string {
  return text.replace(/\s*,\s*/g, ',').replace(/\s+/g, '');
}

/**
 * Numbers ("3"), ranges ("1-5", "5-"), "all" and expressions in n ("2n+1");
 * no empty item, no zero, no leading zero.
 */
export function isValidPageList(text: string): boolean {
  if (text.trim() === '') return false;
  return compactPageList(text)
    .split(',')
    .every((item) => item !== '' && (ITEM.test(item) || (item.includes('n') && EXPRESSION.test(item))));
}

export const validateRemovePagesParameters = (parameters: RemovePagesParameters): boolean => isValidPageList(parameters.pageNumbers);

export function buildRemovePagesFormData(parameters: RemovePagesParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  form.append('pageNumbers', compactPageList(parameters.pageNumbers));
  return form;
}

export const removePagesOperationConfig: ToolOperationConfig<RemovePagesParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'removePages',
  endpoint: REMOVE_PAGES_ENDPOINT,
  buildFormData: buildRemovePagesFormData,
  defaultParameters: defaultRemovePagesParameters,
  getErrorMessage: toolErrorMessage('removePages.error.failed', 'An error occurred whilst removing pages.'),
};
