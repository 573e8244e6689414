// The operation description every tool screen hands to the runner, and what
// the runner hands back.

import type { FileId, QuorvaneFile } from '../../../files/index.ts';
import type { CancelTokenLike } from '../../../../lib/http/shellHttpClient.ts';

export const ToolType = {
  singleFile: 0,
  multiFile: 1,
  custom: 2,
} as const;

export type ToolType = (typeof ToolType)[keyof typeof ToolType];

/** What a custom processor is handed besides the parameters and files. */
export interface CustomProcessorContext {
  /** Cancelled when the user cancels the run; pass it on to every request. */
  cancelToken: CancelTokenLike;
  /** True once the run was cancelled: stop early, the outputs are dropped anyway. */
  isCancelled(): boolean;
  onStatus(status: string): void;
}

export interface CustomProcessorResult {
  files: File[];
  /** Every input was used up (e.g. several inputs went into one output). */
  consumedAllInputs?: boolean;
  /** For each output, the id of the input it came from. */
  sourceFileIds?: FileId[];
}

export interface ToolOperationConfig<P> {
  toolType: ToolType;
  /** The tool id: recorded in each result's history and used in names. */
  operationType: string;
  endpoint?: string | ((parameters: P) => string);
  /** Single-file tools get one file; multi-file tools the whole list. */
  buildFormData?: (parameters: P, files: File | File[]) => FormData;
  filePrefix?: string;
  /** Replaces the default conversion of an answer into files. */
  responseHandler?: (body: Blob, inputs: File[]) => Promise<File | File[]>;
  preserveBackendFilename?: boolean;
  customProcessor?: (parameters: P, files: QuorvaneFile[], context: CustomProcessorContext) => Promise<CustomProcessorResult>;
  defaultParameters: P;
  /** The tool's error text for a failed run. */
  getErrorMessage?: (error: unknown) => Promise<string> | string;
}

export interface OperationProgress {
  current: number;
  total: number;
  currentFileName: string;
}

export interface ToolOperationState {
  files: File[];
  thumbnails: string[];
  isGeneratingThumbnails: boolean;
  downloadUrl: string | null;
  downloadFilename: string;
  downloadLocalPath: string | null;
  outputFileIds: FileId[] | null;
  isLoading: boolean;
  status: string;
  errorMessage: string | null;
  progress: OperationProgress | null;
}

export const initialOperationState: ToolOperationState = {
  files: [],
  thumbnails: [],
  isGeneratingThumbnails: false,
  downloadUrl: null,
  downloadFilename: '',
  downloadLocalPath: null,
  outputFileIds: null,
  isLoading: false,
  status: '',
  errorMessage: null,
  progress: null,
};
