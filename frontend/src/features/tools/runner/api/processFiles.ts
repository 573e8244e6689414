// The single-file loop: one request per file, one after another.

import type { CancelTokenLike } from '../../../../lib/http/shellHttpClient.ts';
import { isCancel } from '../../../../lib/http/shellHttpClient.ts';
import type { FileId, QuorvaneFile } from '../../../files/index.ts';
import { convertAnswer, type ConversionOptions } from './conversion.ts';
import { AllFilesFailedError, EmptyOutputError, OperationCancelledError, isEmptyOutput, type ToolAnswer } from './responses.ts';
import { runnerText } from './texts.ts';
import type { OperationProgress } from './types.ts';

/** How the runner sends a form: the page's document-server client in the app, a fake in tests. */
export interface ToolHttp {
  postForm(url: string, form: FormData, options: { cancelToken: CancelTokenLike }): Promise<ToolAnswer>;
}

export interface ProcessFilesRequest<P> extends ConversionOptions {
  parameters: P;
  files: QuorvaneFile[];
  endpoint: string;
  buildFormData: (parameters: P, file: File) => FormData;
}

export interface ProcessFilesCallbacks {
  onProgress?(progress: OperationProgress): void;
  onStatus?(status: string): void;
  markFileError?(id: FileId): void;
}

export interface ProcessFilesResult {
  outputFiles: File[];
  /** The inputs that gave at least one output, in order. */
  successSourceIds: FileId[];
  /** For each output, the input it came from. */
  outputSourceIds: FileId[];
  /** The status the loop ended with. */
  status: string;
}

export interface ProcessFilesDeps {
  http: ToolHttp;
  cancelToken: CancelTokenLike;
  isCancelled: () => boolean;
}

export async function processFiles<P>(
  request: ProcessFilesRequest<P>,
  callbacks: ProcessFilesCallbacks,
  deps: ProcessFilesDeps,
): Promise<ProcessFilesResult> {
  const { files } = request;
  const outputFiles: File[] = [];
  const successSourceIds: FileId[] = [];
  const outputSourceIds: FileId[] = [];
  const failedNames: string[] = [];
  const failures: unknown[] = [];
  for (let i = 0; i < files.length; i++) {
    if (deps.isCancelled()) throw new OperationCancelledError();
    const file = files[i]!;
    callbacks.onProgress?.({ current: i + 1, total: files.length, currentFileName: file.name });
    callbacks.onStatus?.(
      runnerText('toolRunner.processingFile', 'Processing {{name}} ({{current}}/{{total}})', {
        name: file.name,
        current: i + 1,
        total: files.length,
      }),
    );
    try {
      const answer = await deps.http.postForm(request.endpoint, request.buildFormData(request.parameters, file), {
        cancelToken: deps.cancelToken,
      });
      if (deps.isCancelled()) throw new OperationCancelledError();
      const produced = await convertAnswer(answer, file, request);
      if (isEmptyOutput(produced)) {
        console.warn('Empty output treated as failure');
        throw new EmptyOutputError();
      }
      outputFiles.push(...produced);
      successSourceIds.push(file.fileId);
      for (let k = 0; k < produced.length; k++) outputSourceIds.push(file.fileId);
    } catch (error) {
      if (error instanceof OperationCancelledError || isCancel(error) || deps.isCancelled()) throw new OperationCancelledError();
      failedNames.push(file.name);
      failures.push(error);
      callbacks.markFileError?.(file.fileId);
    }
  }
  if (successSourceIds.length === 0 && files.length > 0) throw new AllFilesFailedError(failedNames, failures);
  const n = files.length;
  let status: string;
  if (failedNames.length > 0) {
    status = runnerText('toolRunner.partialSuccess', 'Processed {{ok}}/{{total}} files. Failed: {{names}}', {
      ok: successSourceIds.length,
      total: n,
      names: failedNames.join(', '),
    });
  } else if (n === 1) {
    status = runnerText('toolRunner.successOne', 'Successfully processed {{count}} file', { count: n });
  } else {
    status = runnerText('toolRunner.successMany', 'Successfully processed {{count}} files', { count: n });
  }
  callbacks.onStatus?.(status);
  return { outputFiles, successSourceIds, outputSourceIds, status };
}
