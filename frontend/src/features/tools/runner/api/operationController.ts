// One tool screen's run: the state of its last run, the run itself (single
// file, multi-file or custom), cancel, reset and undo. Plain TypeScript over
// injected services; the hook `useToolOperation` is a thin layer on top.

import { FILES_MARK_ERROR_EVENT } from '../../../../lib/http/httpErrorHandler.ts';
import { CancelToken, type CancelTokenLike } from '../../../../lib/http/shellHttpClient.ts';
import { createSafeObjectUrl } from '../../../../lib/objectUrl.ts';
import type { ToastOptions } from '../../../../lib/toast/toastService.ts';
import {
  createChildStub,
  createFileId,
  createQuorvaneFile,
  isPdfFile,
  type FileId,
  type ProcessedFile,
  type QuorvaneFile,
  type QuorvaneFileStub,
} from '../../../files/index.ts';
import { zipFileService } from '../../../files/zip/index.ts';
import { processFiles, type ToolHttp } from './processFiles.ts';
import {
  EmptyOutputError,
  OperationCancelledError,
  errorTextOf,
  faultyIdsOf,
  isEmptyOutput,
  looksLikePdf,
  stemOf,
  type ToolAnswer,
} from './responses.ts';
import { runnerText } from './texts.ts';
import { initialOperationState, ToolType, type ToolOperationConfig, type ToolOperationState } from './types.ts';
import { unpackArchive } from './zipAnswers.ts';
import { filenameFromContentDisposition } from './contentDisposition.ts';

/** What the runner needs of the file context. */
export interface RunnerFiles {
  getQuorvaneFileStub(id: FileId): QuorvaneFileStub | undefined;
  consumeFiles(inputIds: FileId[], outputFiles: QuorvaneFile[], outputStubs: QuorvaneFileStub[]): Promise<FileId[]>;
  undoConsumeFiles(inputFiles: File[], inputStubs: QuorvaneFileStub[], outputIds: FileId[]): Promise<void>;
  markFileError(id: FileId): void;
  clearFileError(id: FileId): void;
}

export interface ServerReadiness {
  isBackendHealthy(): boolean;
  checkBackendHealth(): Promise<boolean>;
}

export interface RunnerDeps {
  http: ToolHttp;
  files: RunnerFiles;
  backend: ServerReadiness;
  thumbnailFor(file: File): Promise<string>;
  processedFileFor(file: File): Promise<ProcessedFile | undefined>;
  toast(options: ToastOptions): void;
  /** Where "files:markError" is heard. */
  events: EventTarget;
  now(): number;
  /** The last "Backend Offline" toast, shared by every screen. */
  offlineNotice: { last: number };
}

export const OFFLINE_TOAST_INTERVAL_MS = 4000;

/** A named point of a run in the page's performance timeline ("tool-run:<stage>"), where a benchmark reads it. */
function markStage(stage: string): void {
  globalThis.performance?.mark?.(`tool-run:${stage}`);
}

export interface UndoRecord {
  inputFiles: File[];
  inputStubs: QuorvaneFileStub[];
  outputIds: FileId[];
}

type Listener = (state: ToolOperationState) => void;

interface Run {
  cancelled: boolean;
  cancel: (message?: string) => void;
  token: CancelTokenLike;
}

interface Outputs {
  files: File[];
  /** The inputs that count as processed. */
  succeeded: FileId[];
  /** The input each output came from. */
  sources: FileId[];
  status?: string;
}

function resolveEndpoint<P>(config: ToolOperationConfig<P>, parameters: P): string {
  const endpoint = typeof config.endpoint === 'function' ? config.endpoint(parameters) : config.endpoint;
  if (!endpoint) throw new Error(`Tool ${config.operationType} has no endpoint`);
  return endpoint;
}

/** Both sides are PDFs: only then does a result take its input's place on disk. */
function replacesPdfWithPdf(input: Pick<File, 'name' | 'type'> | undefined, output: Pick<File, 'name' | 'type'>): boolean {
  return !!input && isPdfFile(input) && isPdfFile(output);
}

function withoutDiskPath(stub: QuorvaneFileStub): QuorvaneFileStub {
  const { localFilePath: _path, isDirty: _dirty, ...rest } = stub;
  return rest;
}

export class ToolOperationController<P> {
  private state: ToolOperationState = initialOperationState;
  private readonly listeners = new Set<Listener>();
  private run: Run | null = null;
  private undoRecord: UndoRecord | null = null;

  constructor(
    private readonly config: ToolOperationConfig<P>,
    private readonly deps: RunnerDeps,
  ) {}

  getState = (): ToolOperationState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getUndoRecord(): UndoRecord | null {
    return this.undoRecord;
  }

  private update(patch: Partial<ToolOperationState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of Array.from(this.listeners)) listener(this.state);
  }

  private releaseDownload(): void {
    if (this.state.downloadUrl) URL.revokeObjectURL(this.state.downloadUrl);
  }

  /** Clears the results and the preview (the new files stay in the workbench). */
  resetResults = (): void => {
    this.releaseDownload();
    this.update({
      files: [],
      thumbnails: [],
      isGeneratingThumbnails: false,
      downloadUrl: null,
      downloadFilename: '',
      downloadLocalPath: null,
      outputFileIds: null,
      errorMessage: null,
      status: '',
      progress: null,
    });
  };

  clearError = (): void => this.update({ errorMessage: null });

  /** Stops the run: no later answer of it is used. */
  cancelOperation = (): void => {
    const run = this.run;
    if (!run) return;
    run.cancelled = true;
    run.cancel(runnerText('toolRunner.cancelledByUser', 'Operation cancelled by user'));
    this.run = null;
    this.update({ isLoading: false, progress: null, status: runnerText('toolRunner.operationCancelled', 'Operation cancelled') });
  };

  private fail(errorMessage: string): void {
    this.update({ errorMessage, status: '' });
  }

  private async serverReady(): Promise<boolean> {
    const { backend } = this.deps;
    if (backend.isBackendHealthy()) return true;
    try {
      if (await backend.checkBackendHealth()) return true;
    } catch {
      // Counts as not ready.
    }
    const offline = runnerText('backendHealth.offline', 'Backend Offline');
    this.fail(offline);
    const now = this.deps.now();
    if (now - this.deps.offlineNotice.last >= OFFLINE_TOAST_INTERVAL_MS) {
      this.deps.offlineNotice.last = now;
      this.deps.toast({ alertType: 'error', title: offline, body: runnerText('backendHealth.checking', 'Checking backend status...') });
    }
    return false;
  }

  executeOperation = async (parameters: P, selectedFiles: QuorvaneFile[]): Promise<void> => {
    if (this.run) return;
    if (selectedFiles.length === 0) {
      this.fail(runnerText('noFileSelected', 'No file selected. Please upload one.'));
      return;
    }
    const { files } = this.deps;
    const valid = selectedFiles.filter((file) => {
      if (file.size > 0) return true;
      files.markFileError(file.fileId);
      return false;
    });
    if (valid.length === 0) {
      this.fail(runnerText('noValidFiles', 'No valid files to process'));
      return;
    }
    const source = CancelToken.source();
    const run: Run = { cancelled: false, cancel: source.cancel, token: source.token };
    this.run = run;
    if (!(await this.serverReady())) {
      if (this.run === run) this.run = null;
      return;
    }
    if (run.cancelled) return;

    this.releaseDownload();
    this.update({
      ...initialOperationState,
      isLoading: true,
      status: runnerText('toolRunner.processing', 'Processing files...'),
    });
    markStage('requesting');
    const reported = new Set<FileId>();
    const onMarkError = (event: Event) => {
      const ids = (event as CustomEvent<{ fileIds?: unknown }>).detail?.fileIds;
      if (Array.isArray(ids)) for (const id of ids) if (typeof id === 'string') reported.add(id);
    };
    this.deps.events.addEventListener(FILES_MARK_ERROR_EVENT, onMarkError);
    try {
      const outputs = await this.produce(parameters, valid, run);
      markStage('answered');
      if (run.cancelled) return;
      if (isEmptyOutput(outputs.files)) {
        console.warn('Empty output treated as failure');
        throw new EmptyOutputError();
      }
      await this.finish(outputs, valid, reported, run);
    } catch (error) {
      if (run.cancelled || error instanceof OperationCancelledError) return;
      const ids = new Set([...(await faultyIdsOf(error)), ...reported]);
      const named = valid.filter((file) => ids.has(file.fileId));
      if (named.length > 0) {
        for (const file of named) files.markFileError(file.fileId);
        this.update({ status: runnerText('toolRunner.invalidFiles', 'Process failed due to invalid/corrupted file(s)'), errorMessage: null });
      } else {
        const text = this.config.getErrorMessage ? await this.config.getErrorMessage(error) : await errorTextOf(error);
        this.fail(text);
      }
    } finally {
      this.deps.events.removeEventListener(FILES_MARK_ERROR_EVENT, onMarkError);
      if (this.run === run) {
        this.run = null;
        this.update({ isLoading: false, progress: null });
      }
    }
  };

  /** The outputs of the run, by tool type. */
  private async produce(parameters: P, inputs: QuorvaneFile[], run: Run): Promise<Outputs> {
    const { config } = this;
    const isCancelled = () => run.cancelled;
    switch (config.toolType) {
      case ToolType.singleFile: {
        const buildFormData = config.buildFormData;
        if (!buildFormData) throw new Error(`Tool ${config.operationType} builds no request`);
        const result = await processFiles(
          {
            parameters,
            files: inputs,
            endpoint: resolveEndpoint(config, parameters),
            buildFormData: (p, file) => buildFormData(p, file),
            filePrefix: config.filePrefix,
            responseHandler: config.responseHandler,
            preserveBackendFilename: config.preserveBackendFilename,
          },
          {
            onProgress: (progress) => !run.cancelled && this.update({ progress }),
            onStatus: (status) => !run.cancelled && this.update({ status }),
            markFileError: (id) => this.deps.files.markFileError(id),
          },
          { http: this.deps.http, cancelToken: run.token, isCancelled },
        );
        return { files: result.outputFiles, succeeded: result.successSourceIds, sources: result.outputSourceIds, status: result.status };
      }
      case ToolType.multiFile: {
        if (!config.buildFormData) throw new Error(`Tool ${config.operationType} builds no request`);
        const answer = await this.deps.http.postForm(resolveEndpoint(config, parameters), config.buildFormData(parameters, inputs), {
          cancelToken: run.token,
        });
        if (run.cancelled) throw new OperationCancelledError();
        const produced = await this.convertMultiFileAnswer(answer, inputs);
        const succeeded = inputs.map((file) => file.fileId);
        return { files: produced, succeeded, sources: produced.map((_, i) => succeeded[i] ?? succeeded[0]!) };
      }
      case ToolType.custom: {
        if (!config.customProcessor) throw new Error(`Tool ${config.operationType} has no processor`);
        const result = await config.customProcessor(parameters, inputs, {
          cancelToken: run.token,
          isCancelled,
          onStatus: (status) => !run.cancelled && this.update({ status }),
        });
        if (run.cancelled) throw new OperationCancelledError();
        return this.matchCustomOutputs(result.files, inputs, result.consumedAllInputs === true, result.sourceFileIds);
      }
      default:
        throw new Error(`Unknown tool type ${String(config.toolType)}`);
    }
  }

  private async convertMultiFileAnswer(answer: ToolAnswer, inputs: QuorvaneFile[]): Promise<File[]> {
    const { config } = this;
    if (config.responseHandler) {
      const handled = await config.responseHandler(answer.data, inputs);
      return Array.isArray(handled) ? handled : [handled];
    }
    const type = (answer.data.type || answer.headers['content-type'] || '').toLowerCase();
    if (type.startsWith('application/pdf') || (await looksLikePdf(answer.data))) {
      const name = `${config.filePrefix ?? ''}${inputs[0]?.name || 'document.pdf'}`;
      return [new File([answer.data], name, { type: 'application/pdf', lastModified: this.deps.now() })];
    }
    return unpackArchive(answer.data, filenameFromContentDisposition(answer.headers['content-disposition']));
  }

  private matchCustomOutputs(outputs: File[], inputs: QuorvaneFile[], consumedAll: boolean, sourceIds: FileId[] | undefined): Outputs {
    const inputIds = inputs.map((file) => file.fileId);
    if (sourceIds && sourceIds.length === outputs.length && sourceIds.every((id) => inputIds.includes(id))) {
      const succeeded = consumedAll ? inputIds : inputIds.filter((id) => sourceIds.includes(id));
      return { files: outputs, succeeded, sources: sourceIds };
    }
    if (consumedAll) return { files: outputs, succeeded: inputIds, sources: outputs.map((_, i) => inputIds[i] ?? inputIds[0]!) };
    // Matching by name is the fallback for processors that do not say.
    const sources: FileId[] = [];
    for (const output of outputs) {
      const stem = stemOf(output.name).toLowerCase();
      const match = inputs.find((input) => stemOf(input.name).toLowerCase() === stem);
      if (match) sources.push(match.fileId);
    }
    if (sources.length !== outputs.length) {
      const firstN = inputIds.slice(0, outputs.length);
      return { files: outputs, succeeded: firstN, sources: outputs.map((_, i) => firstN[i] ?? inputIds[0]!) };
    }
    return { files: outputs, succeeded: inputIds.filter((id) => sources.includes(id)), sources };
  }

  private async finish(outputs: Outputs, inputs: QuorvaneFile[], reported: Set<FileId>, run: Run): Promise<void> {
    const { files } = this.deps;
    let succeeded = outputs.succeeded;
    if (reported.size > 0) succeeded = inputs.map((file) => file.fileId).filter((id) => !reported.has(id));
    for (const input of inputs) {
      if (succeeded.includes(input.fileId)) files.clearFileError(input.fileId);
      else files.markFileError(input.fileId);
    }
    if (outputs.status) this.update({ status: outputs.status });
    if (outputs.files.length === 0) return;

    // Outputs whose source did not succeed (named faulty meanwhile) are dropped.
    const kept = outputs.files.map((file, i) => ({ file, source: outputs.sources[i]! })).filter(({ source }) => succeeded.includes(source));
    if (kept.length === 0) return;
    const outputFiles = kept.map(({ file }) => file);

    this.update({ files: outputFiles, isGeneratingThumbnails: true });
    const metadata = await Promise.all(
      outputFiles.map(async (file) => {
        let processed: ProcessedFile | undefined;
        if (isPdfFile(file)) {
          try {
            processed = await this.deps.processedFileFor(file);
          } catch {
            processed = undefined;
          }
        }
        let thumbnail = processed?.thumbnailUrl ?? '';
        if (!thumbnail) {
          try {
            thumbnail = await this.deps.thumbnailFor(file);
          } catch {
            thumbnail = '';
          }
        }
        return { processed, thumbnail };
      }),
    );
    markStage('previewed');
    if (run.cancelled) return;
    this.update({ thumbnails: metadata.map((entry) => entry.thumbnail), isGeneratingThumbnails: false });

    // Every input that succeeded is replaced, also those no output names (several inputs into one).
    const usedInputIds = inputs.map((file) => file.fileId).filter((id) => succeeded.includes(id));
    const usedInputs = usedInputIds.map((id) => inputs.find((file) => file.fileId === id)!);
    const oneForOne = usedInputs.length === 1 && outputFiles.length === 1 && replacesPdfWithPdf(usedInputs[0], outputFiles[0]!);
    const operation = { toolId: this.config.operationType, timestamp: this.deps.now() };
    const inputStubs: QuorvaneFileStub[] = [];
    for (const id of usedInputIds) {
      const stub = files.getQuorvaneFileStub(id);
      if (stub) inputStubs.push({ ...stub, toolHistory: [...(stub.toolHistory ?? [])] });
    }

    this.update({ status: runnerText('toolRunner.generatingMetadata', 'Generating metadata for processed files...') });
    const stubs: QuorvaneFileStub[] = [];
    const quorvaneFiles: QuorvaneFile[] = [];
    kept.forEach(({ file, source }, i) => {
      const parent = files.getQuorvaneFileStub(source) ?? inputStubs[0];
      const id = createFileId();
      const { processed, thumbnail } = metadata[i]!;
      let stub: QuorvaneFileStub = parent
        ? createChildStub(parent, operation, file, id, thumbnail || undefined, processed)
        : { ...orphanStub(file, id, operation), thumbnailUrl: thumbnail || undefined, processedFile: processed };
      if (!oneForOne) stub = withoutDiskPath(stub);
      stubs.push(stub);
      quorvaneFiles.push(createQuorvaneFile(file, id));
    });

    const download = await this.downloadInfo(outputFiles);
    if (run.cancelled) {
      URL.revokeObjectURL(download.url);
      return;
    }
    const outputIds = await files.consumeFiles(usedInputIds, quorvaneFiles, stubs);
    markStage('consumed');
    const inputPath = oneForOne ? (inputStubs[0]?.localFilePath ?? null) : null;
    this.undoRecord = { inputFiles: usedInputs, inputStubs, outputIds };
    this.update({
      downloadUrl: download.url,
      downloadFilename: download.name,
      downloadLocalPath: inputPath,
      outputFileIds: outputIds,
      status: outputs.status ?? this.state.status,
    });
  }

  private async downloadInfo(outputs: File[]): Promise<{ url: string; name: string }> {
    if (outputs.length === 1) return { url: createSafeObjectUrl(outputs[0]!), name: outputs[0]!.name };
    const name = `${this.config.operationType}_results.zip`;
    const { zipFile } = await zipFileService.createZipFromFiles(outputs, name);
    return { url: createSafeObjectUrl(zipFile), name };
  }

  undoOperation = async (): Promise<void> => {
    const record = this.undoRecord;
    if (!record) {
      this.fail(runnerText('toolRunner.undo.none', 'No operation to undo'));
      return;
    }
    if (record.inputFiles.length === 0 || record.inputStubs.length === 0) {
      this.fail(runnerText('toolRunner.undo.invalid', 'Cannot undo: invalid operation data'));
      return;
    }
    if (record.outputIds.length === 0) {
      this.fail(runnerText('toolRunner.undo.noFiles', 'Cannot undo: no files were processed in the last operation'));
      return;
    }
    try {
      await this.deps.files.undoConsumeFiles(record.inputFiles, record.inputStubs, record.outputIds);
    } catch (error) {
      this.fail(
        `${runnerText('toolRunner.undo.failed', 'Failed to undo operation')}: ${undoFailureReason(error)}`,
      );
      return;
    }
    this.undoRecord = null;
    this.releaseDownload();
    this.update({
      ...initialOperationState,
      status: runnerText('toolRunner.undo.done', 'Operation undone successfully'),
    });
  };
}

/** Version 1 of a result whose input record is gone (never expected: the inputs were open). */
function orphanStub(file: File, id: FileId, operation: { toolId: string; timestamp: number }): QuorvaneFileStub {
  return {
    id,
    name: file.name,
    size: file.size,
    type: file.type,
    lastModified: file.lastModified,
    quickKey: `${file.name}|${file.size}|${file.lastModified}`,
    createdAt: Date.now(),
    isLeaf: true,
    versionNumber: 1,
    originalFileId: id,
    toolHistory: [operation],
  };
}

export function undoFailureReason(error: unknown): string {
  const name = error instanceof Error ? error.name : '';
  const message = error instanceof Error ? error.message : String(error);
  if (/mismatch/i.test(message)) return runnerText('toolRunner.undo.corrupted', 'Cannot undo: operation data is corrupted');
  if (name === 'QuotaExceededError' || /quota/i.test(message)) {
    return runnerText('toolRunner.undo.quota', 'Cannot undo: insufficient storage space');
  }
  if (/indexeddb|storage/i.test(message)) {
    return runnerText('toolRunner.undo.storage', 'Undo completed but some files could not be saved to storage');
  }
  return message;
}

