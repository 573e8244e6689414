// Split: each file cut into several documents by one of eight methods, each
// served by its own endpoint; the server answers an archive, unpacked.

import { ToolType, boolText, formWithFiles, toolErrorMessage, unzipResponseHandler, type ToolOperationConfig } from '../../runner/index.ts';

export const SPLIT_METHODS = ['byPages', 'byChapters', 'bySections', 'bySize', 'byPageCount', 'byDocCount', 'byPageDivider', 'byPoster'] as const;
export type SplitMethod = (typeof SPLIT_METHODS)[number];

export const SECTION_MODES = ['SPLIT_ALL', 'SPLIT_ALL_EXCEPT_FIRST', 'SPLIT_ALL_EXCEPT_LAST', 'SPLIT_ALL_EXCEPT_FIRST_AND_LAST', 'CUSTOM'] as const;
export type SectionMode = (typeof SECTION_MODES)[number];

export const POSTER_PAGE_SIZES = ['A4', 'Letter', 'A3', 'A5', 'Legal', 'Tabloid'] as const;

export interface SplitParameters {
  method: SplitMethod | '';
  pages: string;
  hDiv: string;
  vDiv: string;
  merge: boolean;
  splitValue: string;
  bookmarkLevel: string;
  includeMetadata: boolean;
  allowDuplicates: boolean;
  duplexMode: boolean;
  splitMode: SectionMode;
  customPages: string;
  pageSize: string;
  xFactor: string;
  yFactor: string;
  rightToLeft: boolean;
}

export const defaultSplitParameters: SplitParameters = {
  method: '',
  pages: '',
  hDiv: '2',
  vDiv: '2',
  merge: false,
  splitValue: '',
  bookmarkLevel: '1',
  includeMetadata: false,
  allowDuplicates: false,
  duplexMode: false,
  splitMode: 'SPLIT_ALL',
  customPages: '',
  pageSize: 'A4',
  xFactor: '2',
  yFactor: '2',
  rightToLeft: false,
};

interface MethodInfo {
  endpoint: string;
  /** The card's prefix key: "Split at", "Split by" or "Split into". */
  prefix: 'splitAt' | 'splitBy' | 'splitInto';
}

export const SPLIT_METHOD_INFO: Record<SplitMethod, MethodInfo> = {
  byPages: { endpoint: '/api/v1/general/split-pages', prefix: 'splitAt' },
  byChapters: { endpoint: '/api/v1/general/split-pdf-by-chapters', prefix: 'splitBy' },
  bySections: { endpoint: '/api/v1/general/split-pdf-by-sections', prefix: 'splitBy' },
  bySize: { endpoint: '/api/v1/general/split-by-size-or-count', prefix: 'splitBy' },
  byPageCount: { endpoint: '/api/v1/general/split-by-size-or-count', prefix: 'splitBy' },
  byDocCount: { endpoint: '/api/v1/general/split-by-size-or-count', prefix: 'splitBy' },
  byPageDivider: { endpoint: '/api/v1/misc/auto-split-pdf', prefix: 'splitBy' },
  byPoster: { endpoint: '/api/v1/general/split-for-poster-print', prefix: 'splitInto' },
};

/** The last path segment: the name the availability check asks. */
export const endpointNameOf = (path: string): string => path.slice(path.lastIndexOf('/') + 1);

/** The distinct endpoint names of the methods, in the methods' order. */
export const splitEndpointNames = (): string[] => Array.from(new Set(SPLIT_METHODS.map((method) => endpointNameOf(SPLIT_METHOD_INFO[method].endpoint))));

export function isSplitMethod(value: unknown): value is SplitMethod {
  return typeof value === 'string' && (SPLIT_METHODS as readonly string[]).includes(value);
}

/** The chosen method's endpoint name, "split-pages" while none is chosen. */
export function splitEndpointName(parameters: Pick<SplitParameters, 'method'>): string {
  return parameters.method === '' ? 'split-pages' : endpointNameOf(SPLIT_METHOD_INFO[parameters.method].endpoint);
}

export function splitEndpoint(parameters: Pick<SplitParameters, 'method'>): string {
  if (!isSplitMethod(parameters.method)) throw new Error(`Unknown split method: ${parameters.method}`);
  return SPLIT_METHOD_INFO[parameters.method].endpoint;
}

const given = (text: string) => text.trim() !== '';

export function validateSplitParameters(p: SplitParameters): boolean {
  switch (p.method) {
    case 'byPages':
      return given(p.pages);
    case 'byChapters':
      return given(p.bookmarkLevel);
    case 'bySections':
      return given(p.hDiv) && given(p.vDiv) && (p.splitMode !== 'CUSTOM' || given(p.customPages));
    case 'bySize':
    case 'byPageCount':
    case 'byDocCount':
      return given(p.splitValue);
    case 'byPageDivider':
      return true;
    case 'byPoster':
      return given(p.pageSize) && given(p.xFactor) && given(p.yFactor);
    default:
      return false;
  }
}

const SPLIT_TYPE: Partial<Record<SplitMethod, string>> = { bySize: '0', byPageCount: '1', byDocCount: '2' };

export function buildSplitFormData(p: SplitParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  switch (p.method) {
    case 'byPages':
      form.append('pageNumbers', p.pages);
      break;
    case 'byChapters':
      form.append('bookmarkLevel', p.bookmarkLevel);
      form.append('includeMetadata', boolText(p.includeMetadata));
      form.append('allowDuplicates', boolText(p.allowDuplicates));
      break;
    case 'bySections':
      form.append('horizontalDivisions', p.hDiv);
      form.append('verticalDivisions', p.vDiv);
      form.append('merge', boolText(p.merge));
      form.append('splitMode', p.splitMode || 'SPLIT_ALL');
      if (p.splitMode === 'CUSTOM' && given(p.customPages)) form.append('pageNumbers', p.customPages);
      break;
    case 'bySize':
    case 'byPageCount':
    case 'byDocCount':
      form.append('splitType', SPLIT_TYPE[p.method]!);
      form.append('splitValue', p.splitValue);
      break;
    case 'byPageDivider':
      form.append('duplexMode', boolText(p.duplexMode));
      break;
    case 'byPoster':
      form.append('pageSize', p.pageSize || 'A4');
      form.append('xFactor', given(p.xFactor) ? p.xFactor : '2');
      form.append('yFactor', given(p.yFactor) ? p.yFactor : '2');
      form.append('rightToLeft', boolText(p.rightToLeft));
      break;
    default:
      throw new Error(`Unknown split method: ${p.method}`);
  }
  return form;
}

export const splitOperationConfig: ToolOperationConfig<SplitParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'split',
  endpoint: splitEndpoint,
  buildFormData: buildSplitFormData,
  responseHandler: unzipResponseHandler,
  defaultParameters: defaultSplitParameters,
  getErrorMessage: toolErrorMessage('split.error.failed', 'An error occurred while splitting the PDF.'),
};

/** Where the divider sheet is served: a setting of the build, else the document server's own copy. */
export function dividerSheetAddress(): string {
  const value = (import.meta.env as Record<string, string | boolean | undefined>).VITE_SPLIT_DIVIDER_SHEET_URL;
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : DEFAULT_DIVIDER_SHEET_PATH;
}

export const DEFAULT_DIVIDER_SHEET_PATH = '/files/Auto Splitter Divider (with instructions).pdf';
