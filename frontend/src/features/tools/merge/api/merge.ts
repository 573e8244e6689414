// Merge: every selected PDF joined into one, in selection order.

import { ToolType, boolText, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export interface MergeParameters {
  removeDigitalSignature: boolean;
  generateTableOfContents: boolean;
}

export const defaultMergeParameters: MergeParameters = { removeDigitalSignature: false, generateTableOfContents: false };

export const MERGE_ENDPOINT = '/api/v1/general/merge-pdfs';
export const MERGE_ENDPOINT_NAME = 'merge-pdfs';
export const MERGE_MIN_FILES = 2;

export function buildMergeFormData(parameters: MergeParameters, files: File | File[]): FormData {
  const list = Array.isArray(files) ? files : [files];
  const form = new FormData();
  for (const file of list) form.append('fileInput', file, file.name);
  const ids = list.map((file) => {
    const id = (file as Partial<{ fileId: string }>).fileId;
    return typeof id === 'string' && id !== '' ? id : file.name;
  });
  form.append('clientFileIds', JSON.stringify(ids));
  form.append('sortType', 'orderProvided');
  form.append('removeCertSign', boolText(parameters.removeDigitalSignature));
  form.append('generateToc', boolText(parameters.generateTableOfContents));
  return form;
}

export const mergeOperationConfig: ToolOperationConfig<MergeParameters> = {
  toolType: ToolType.multiFile,
  operationType: 'merge',
  endpoint: MERGE_ENDPOINT,
  buildFormData: buildMergeFormData,
  filePrefix: 'merged_',
  defaultParameters: defaultMergeParameters,
  getErrorMessage: toolErrorMessage('merge.error.failed', 'An error occurred while merging the PDFs.'),
};

// --- sorting ---------------------------------------------------------------

const CHUNK = /\d+|\D+/g;

function compareDigits(a: string, b: string): number {
  // Long runs compare by length first (no number overflow), then digit by digit; leading zeros do not count.
  const x = a.replace(/^0+(?=\d)/, '');
  const y = b.replace(/^0+(?=\d)/, '');
  if (x.length !== y.length) return x.length - y.length;
  return x < y ? -1 : x > y ? 1 : 0;
}

/**
 * Natural order of names: runs of digits compare as numbers, other runs as
 * text; when every compared run is equal, the shorter name comes first.
 */
export function naturalCompare(a: string, b: string): number {
  const left = a.match(CHUNK) ?? [];
  const right = b.match(CHUNK) ?? [];
  const count = Math.min(left.length, right.length);
  for (let i = 0; i < count; i++) {
    const x = left[i]!;
    const y = right[i]!;
    const bothDigits = /^\d/.test(x) && /^\d/.test(y);
    const order = bothDigits ? compareDigits(x, y) : x.localeCompare(y);
    if (order !== 0) return order;
  }
  return a.length - b.length;
}

export type SortKey = 'filename' | 'dateModified';

export interface SortableFile {
  id: string;
  name: string;
  lastModified: number;
}

/** The selected files sorted by the key; descending reverses the comparison. */
export function sortSelection(files: SortableFile[], key: SortKey, ascending: boolean): SortableFile[] {
  const sign = ascending ? 1 : -1;
  return [...files].sort((x, y) => sign * (key === 'filename' ? naturalCompare(x.name, y.name) : x.lastModified - y.lastModified));
}

/** The workbench order after a sort: the sorted selected files, then the others in their old order. */
export function workbenchOrderAfterSort(allIds: string[], sortedSelectedIds: string[]): string[] {
  const selected = new Set(sortedSelectedIds);
  return [...sortedSelectedIds, ...allIds.filter((id) => !selected.has(id))];
}
