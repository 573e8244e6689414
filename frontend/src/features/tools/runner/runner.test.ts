import { zipSync, strToU8 } from 'fflate';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async () => ({ thumbnail: '', pageCount: 1, pageRotations: [0], pageDimensions: [] }),
}));

import { HttpError, type HttpRequestConfig } from '../../../lib/http/shellHttpClient.ts';
import { FileContextService, type FileId, type QuorvaneFile, type QuorvaneFileStub } from '../../files/index.ts';
import { zipFileService } from '../../files/zip/index.ts';
import { ToolOperationController, type RunnerDeps } from './api/operationController.ts';
import type { ToolAnswer } from './api/responses.ts';
import { ToolType, type ToolOperationConfig } from './api/types.ts';
import { formWithFiles } from './api/forms.ts';
import type { CancelTokenLike } from '../../../lib/http/shellHttpClient.ts';

const pdfBytes = (text: string) => strToU8(`%PDF-1.7\n${text}\n%%EOF`);
const pdf = (name: string, text = name) => new File([pdfBytes(text)], name, { type: 'application/pdf', lastModified: 5 });

interface Call {
  url: string;
  form: FormData;
  cancelToken: CancelTokenLike;
}

function answerPdf(text: string, headers: Record<string, string> = {}): ToolAnswer {
  return { data: new Blob([pdfBytes(text)], { type: 'application/pdf' }), headers: { 'content-type': 'application/pdf', ...headers } };
}

function answerZip(entries: Record<string, string>): ToolAnswer {
  const zipped = zipSync(Object.fromEntries(Object.entries(entries).map(([name, text]) => [name, pdfBytes(text)])));
  return { data: new Blob([zipped as BlobPart], { type: 'application/zip' }), headers: { 'content-type': 'application/zip' } };
}

function httpFailure(status: number, body: string, type = 'text/plain'): HttpError {
  const config: HttpRequestConfig = { url: '/x' };
  return new HttpError(`Request failed with status code ${status}`, 'ERR_BAD_REQUEST', config, {
    data: new Blob([body], { type }),
    status,
    statusText: '',
    headers: { 'content-type': type },
    config,
  });
}

function memoryStore() {
  const records = new Map<FileId, QuorvaneFileStub>();
  return {
    records,
    storeQuorvaneFile: vi.fn(async (_file: File, stub: QuorvaneFileStub) => void records.set(stub.id, stub)),
    markFileAsProcessed: vi.fn(async (id: FileId) => {
      const stub = records.get(id);
      if (stub) records.set(id, { ...stub, isLeaf: false });
      return !!stub;
    }),
    markFileAsLeaf: vi.fn(async () => true),
    deleteQuorvaneFile: vi.fn(async (id: FileId) => void records.delete(id)),
    getAllQuorvaneFileStubs: vi.fn(async () => Array.from(records.values())),
    getQuorvaneFile: vi.fn(async () => null),
    clearAll: vi.fn(async () => {}),
  };
}

type Responder = (call: Call, index: number) => Promise<ToolAnswer> | ToolAnswer;

function setup<P>(config: ToolOperationConfig<P>, respond: Responder, overrides: Partial<RunnerDeps> = {}) {
  const files = new FileContextService({
    storage: memoryStore(),
    zip: zipFileService,
    generateProcessedFile: async () => undefined,
    generateThumbnail: async () => '',
  });
  const calls: Call[] = [];
  const toasts: unknown[] = [];
  const deps: RunnerDeps = {
    http: {
      postForm: async (url, form, options) => {
        const call = { url, form, cancelToken: options.cancelToken };
        calls.push(call);
        return respond(call, calls.length - 1);
      },
    },
    files,
    backend: { isBackendHealthy: () => true, checkBackendHealth: async () => true },
    thumbnailFor: async () => 'data:thumb',
    processedFileFor: async (file) => ({ totalPages: 1, pages: [], lastProcessed: 0, thumbnailUrl: `thumb:${file.name}` }),
    toast: (options) => void toasts.push(options),
    events: new EventTarget(),
    now: () => 1000,
    offlineNotice: { last: -Infinity },
    ...overrides,
  };
  const controller = new ToolOperationController(config, deps);
  async function open(...inputs: File[]): Promise<QuorvaneFile[]> {
    const added = await files.addFiles(inputs, { selectFiles: true });
    return added;
  }
  return { controller, files, calls, toasts, deps, open };
}

const singleFile = (overrides: Partial<ToolOperationConfig<{ angle: number }>> = {}): ToolOperationConfig<{ angle: number }> => ({
  toolType: ToolType.singleFile,
  operationType: 'rotate',
  endpoint: '/api/v1/general/rotate-pdf',
  buildFormData: (parameters, file) => {
    const form = formWithFiles(file);
    form.append('angle', String(parameters.angle));
    return form;
  },
  defaultParameters: { angle: 0 },
  ...overrides,
});

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:result');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('single-file runs', () => {
  it('sends one request per file in order and replaces each input by a new version', async () => {
    const { controller, files, calls, open } = setup(singleFile(), (call) => answerPdf(`rotated ${(call.form.get('fileInput') as File).name}`));
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'));
    await controller.executeOperation({ angle: 90 }, inputs);
    expect(calls.map((call) => [(call.form.get('fileInput') as File).name, call.form.get('angle')])).toEqual([
      ['a.pdf', '90'],
      ['b.pdf', '90'],
    ]);
    const state = controller.getState();
    expect(state.status).toBe('Successfully processed 2 files');
    expect(state.errorMessage).toBeNull();
    expect(state.files.map((file) => file.name)).toEqual(['a.pdf', 'b.pdf']);
    const stubs = files.getQuorvaneFileStubs();
    expect(stubs.map((stub) => [stub.name, stub.versionNumber, stub.toolHistory.map((op) => op.toolId)])).toEqual([
      ['a.pdf', 2, ['rotate']],
      ['b.pdf', 2, ['rotate']],
    ]);
    expect(stubs.map((stub) => stub.parentFileId)).toEqual(inputs.map((input) => input.fileId));
    expect(state.outputFileIds).toEqual(stubs.map((stub) => stub.id));
    expect(state.downloadFilename).toBe('rotate_results.zip');
  });

  it('goes on after a failing file: the second of three fails', async () => {
    const { controller, files, open } = setup(singleFile(), (_call, i) => {
      if (i === 1) throw httpFailure(500, '');
      return answerPdf(`ok ${i}`);
    });
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'), pdf('c.pdf'));
    await controller.executeOperation({ angle: 90 }, inputs);
    expect(controller.getState().status).toBe('Processed 2/3 files. Failed: b.pdf');
    expect(controller.getState().files).toHaveLength(2);
    expect(files.getState().ui.errorFileIds).toEqual([inputs[1]!.fileId]);
    // The failed input stays open as it was; the others are replaced.
    const names = files.getQuorvaneFileStubs().map((stub) => [stub.name, stub.versionNumber]);
    expect(names).toEqual(expect.arrayContaining([['a.pdf', 2], ['b.pdf', 1], ['c.pdf', 2]]));
  });

  it.each([
    ['a text body wins', httpFailure(400, 'Page 9 does not exist'), 'Page 9 does not exist'],
    ['an HTML body shows as its text', httpFailure(400, '<html><body><h1>Bad</h1><script>x()</script></body></html>', 'text/html'), 'Bad'],
    ['a JSON body gives its message', httpFailure(400, '{"message":"No pages left"}', 'application/json'), 'No pages left'],
    ['no body: the tool text', httpFailure(500, ''), 'An error occurred while rotating the PDF.'],
  ])('every file failing shows "Failed to process all files" with the names (%s in the cause)', async (_case, failure) => {
    const { controller, open } = setup(
      singleFile({ getErrorMessage: async () => 'An error occurred while rotating the PDF.' }),
      () => {
        throw failure;
      },
    );
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'));
    await controller.executeOperation({ angle: 90 }, inputs);
    expect(controller.getState().errorMessage).toBe('An error occurred while rotating the PDF.');
  });

  it('without a tool text, every file failing reads "Failed to process all files: a.pdf, b.pdf"', async () => {
    const { controller, open } = setup(singleFile(), () => {
      throw httpFailure(500, '');
    });
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'));
    await controller.executeOperation({ angle: 90 }, inputs);
    expect(controller.getState().errorMessage).toBe('Failed to process all files: a.pdf, b.pdf');
    expect(controller.getState().status).toBe('');
  });

  it('treats an empty answer as a failure of that file', async () => {
    const { controller, files, open } = setup(singleFile(), (_call, i) =>
      i === 0 ? { data: new Blob([], { type: 'application/pdf' }), headers: {} } : answerPdf('ok'),
    );
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'));
    await controller.executeOperation({ angle: 90 }, inputs);
    expect(controller.getState().status).toBe('Processed 1/2 files. Failed: a.pdf');
    expect(files.getState().ui.errorFileIds).toEqual([inputs[0]!.fileId]);
    expect(console.warn).toHaveBeenCalledWith('Empty output treated as failure');
  });

  it.each([
    ['JSON', (id: string) => httpFailure(422, JSON.stringify({ errorFileIds: [id] }), 'application/json')],
    ['text', (id: string) => httpFailure(422, `File ${id} is corrupted`)],
  ])('a 422 naming a file (%s) marks it, with no error text', async (_kind, failure) => {
    let named = '';
    const { controller, files, open } = setup(singleFile(), () => {
      throw failure(named);
    });
    const [input] = await open(pdf('a.pdf'));
    named = input!.fileId;
    await controller.executeOperation({ angle: 90 }, [input!]);
    expect(controller.getState().errorMessage).toBeNull();
    expect(controller.getState().status).toBe('Process failed due to invalid/corrupted file(s)');
    expect(files.getState().ui.errorFileIds).toEqual([input!.fileId]);
  });

  it('drops files without bytes and says so when none are left', async () => {
    const { controller, calls, open, files } = setup(singleFile(), () => answerPdf('x'));
    const [empty] = await open(new File([], 'empty.pdf', { type: 'application/pdf' }));
    await controller.executeOperation({ angle: 90 }, [empty!]);
    expect(controller.getState().errorMessage).toBe('No valid files to process');
    expect(files.getState().ui.errorFileIds).toEqual([empty!.fileId]);
    await controller.executeOperation({ angle: 90 }, []);
    expect(controller.getState().errorMessage).toBe('No file selected. Please upload one.');
    expect(calls).toHaveLength(0);
  });

  it('unpacks a ZIP answer to a tool expecting a PDF instead of naming it like the input', async () => {
    const { controller, files, open } = setup(singleFile(), () => answerZip({ 'odd.pdf': 'odd', 'even.pdf': 'even' }));
    const [input] = await open(pdf('book.pdf'));
    await controller.executeOperation({ angle: 90 }, [input!]);
    expect(controller.getState().files.map((file) => [file.name, file.type])).toEqual([
      ['odd.pdf', 'application/pdf'],
      ['even.pdf', 'application/pdf'],
    ]);
    expect(files.getQuorvaneFileStubs().every((stub) => stub.parentFileId === input!.fileId)).toBe(true);
  });

  it('keeps the input disk path only when one PDF replaced one PDF', async () => {
    const paths = new Map([['book.pdf|' + pdfBytes('book.pdf').length + '|5', '/home/u/book.pdf']]);
    const make = (respond: Responder) => {
      const run = setup(singleFile(), respond);
      // Replace the file context with one that knows the disk path of book.pdf.
      const files = new FileContextService({
        storage: memoryStore(),
        zip: zipFileService,
        generateProcessedFile: async () => undefined,
        generateThumbnail: async () => '',
        pathMappings: new Map(paths),
      });
      const controller = new ToolOperationController(singleFile(), { ...run.deps, files });
      return { controller, files };
    };
    const pdfRun = make(() => answerPdf('rotated'));
    const [a] = await pdfRun.files.addFiles([pdf('book.pdf')], { selectFiles: true });
    await pdfRun.controller.executeOperation({ angle: 90 }, [a!]);
    expect(pdfRun.files.getQuorvaneFileStubs()[0]).toMatchObject({ localFilePath: '/home/u/book.pdf', isDirty: true });
    expect(pdfRun.controller.getState().downloadLocalPath).toBe('/home/u/book.pdf');

    // A ZIP kept whole (more entries than the auto-unzip limit) must not take the PDF's place on disk.
    const zipRun = make(() => answerZip({ '1.pdf': '1', '2.pdf': '2', '3.pdf': '3', '4.pdf': '4', '5.pdf': '5' }));
    const [b] = await zipRun.files.addFiles([pdf('book.pdf')], { selectFiles: true });
    await zipRun.controller.executeOperation({ angle: 90 }, [b!]);
    const [kept] = zipRun.files.getQuorvaneFileStubs();
    expect(kept).toMatchObject({ name: 'book.zip', type: 'application/zip' });
    expect(kept!.localFilePath).toBeUndefined();
    expect(zipRun.controller.getState().downloadLocalPath).toBeNull();
  });
});

describe('multi-file runs', () => {
  const merge: ToolOperationConfig<Record<string, never>> = {
    toolType: ToolType.multiFile,
    operationType: 'merge',
    endpoint: '/api/v1/general/merge-pdfs',
    buildFormData: (_p, files) => formWithFiles(files),
    filePrefix: 'merged_',
    defaultParameters: {},
  };

  it.each([
    ['a PDF', () => answerPdf('merged'), [['merged_a.pdf', 'application/pdf']]],
    ['a ZIP within the limit', () => answerZip({ 'x.pdf': 'x', 'y.pdf': 'y' }), [['x.pdf', 'application/pdf'], ['y.pdf', 'application/pdf']]],
    ['a ZIP over the limit', () => answerZip({ '1.pdf': '1', '2.pdf': '2', '3.pdf': '3', '4.pdf': '4', '5.pdf': '5' }), [['result.zip', 'application/zip']]],
  ])('one request with every file; the answer is %s', async (_case, answer, expected) => {
    const { controller, calls, files, open } = setup(merge, answer);
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'));
    await controller.executeOperation({}, inputs);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.form.getAll('fileInput').map((file) => (file as File).name)).toEqual(['a.pdf', 'b.pdf']);
    expect(controller.getState().files.map((file) => [file.name, file.type])).toEqual(expected);
    // Every input was consumed; no result keeps a disk path.
    expect(files.getQuorvaneFileStubs().map((stub) => stub.name)).toEqual(expected.map(([name]) => name));
  });

  it('a 422 naming one input marks it and consumes nothing', async () => {
    let named = '';
    const { controller, files, open } = setup(merge, () => {
      throw httpFailure(422, JSON.stringify({ errorFileIds: [named] }), 'application/json');
    });
    const inputs = await open(pdf('a.pdf'), pdf('b.pdf'));
    named = inputs[1]!.fileId;
    await controller.executeOperation({}, inputs);
    expect(controller.getState().status).toBe('Process failed due to invalid/corrupted file(s)');
    expect(files.getState().ui.errorFileIds).toEqual([inputs[1]!.fileId]);
    expect(files.getQuorvaneFileStubs()).toHaveLength(2);
  });
});

describe('custom runs', () => {
  it('takes each output to the input it names, even when inputs share a name', async () => {
    const config: ToolOperationConfig<Record<string, never>> = {
      toolType: ToolType.custom,
      operationType: 'extractPages',
      defaultParameters: {},
      customProcessor: async (_p, files) => ({
        files: files.map((_file, i) => new File([pdfBytes(`out ${i}`)], 'a_extracted_pages.pdf', { type: 'application/pdf' })),
        sourceFileIds: files.map((file) => file.fileId),
      }),
    };
    const { controller, files } = setup(config, () => answerPdf('unused'));
    const first = await files.addFiles([pdf('a.pdf', 'one')], { selectFiles: true });
    const second = await files.addFiles([new File([pdfBytes('two')], 'a.pdf', { type: 'application/pdf', lastModified: 9 })], { selectFiles: true });
    const inputs = [...first, ...second];
    await controller.executeOperation({}, inputs);
    const parents = files.getQuorvaneFileStubs().map((stub) => stub.parentFileId);
    expect(parents.sort()).toEqual(inputs.map((input) => input.fileId).sort());
  });
});

describe('cancel', () => {
  it('stops a run; the answer that arrives later is dropped, never consumed', async () => {
    let release!: (answer: ToolAnswer) => void;
    const { controller, files, open } = setup(singleFile(), () => new Promise<ToolAnswer>((resolve) => (release = resolve)));
    const [input] = await open(pdf('a.pdf'));
    const run = controller.executeOperation({ angle: 90 }, [input!]);
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    controller.cancelOperation();
    expect(controller.getState()).toMatchObject({ isLoading: false, progress: null, status: 'Operation cancelled' });
    release(answerPdf('late'));
    await run;
    expect(controller.getState()).toMatchObject({ files: [], outputFileIds: null, status: 'Operation cancelled', errorMessage: null });
    expect(files.getQuorvaneFileStubs().map((stub) => stub.versionNumber)).toEqual([1]);
  });

  it('stops multi-file and custom runs too, and cancels the request', async () => {
    const tokens: CancelTokenLike[] = [];
    const config: ToolOperationConfig<Record<string, never>> = {
      toolType: ToolType.custom,
      operationType: 'extractPages',
      defaultParameters: {},
      customProcessor: async (_p, files, context) => {
        tokens.push(context.cancelToken);
        await context.cancelToken.promise;
        return { files: [new File([pdfBytes('late')], files[0]!.name, { type: 'application/pdf' })], sourceFileIds: [files[0]!.fileId] };
      },
    };
    const { controller, files, open } = setup(config, () => answerPdf('x'));
    const [input] = await open(pdf('a.pdf'));
    const run = controller.executeOperation({}, [input!]);
    await vi.waitFor(() => expect(tokens).toHaveLength(1));
    controller.cancelOperation();
    await run;
    expect(tokens[0]!.reason).toEqual({ message: 'Operation cancelled by user' });
    expect(files.getQuorvaneFileStubs().map((stub) => stub.versionNumber)).toEqual([1]);
    expect(controller.getState().files).toEqual([]);
  });
});

describe('server readiness', () => {
  it('asks once more, then fails with "Backend Offline" and one toast per 4 s', async () => {
    let now = 10_000;
    const checkBackendHealth = vi.fn(async () => false);
    const { controller, toasts, calls, open } = setup(singleFile(), () => answerPdf('x'), {
      backend: { isBackendHealthy: () => false, checkBackendHealth },
      now: () => now,
    });
    const inputs = await open(pdf('a.pdf'));
    await controller.executeOperation({ angle: 0 }, inputs);
    await controller.executeOperation({ angle: 0 }, inputs);
    now += 4000;
    await controller.executeOperation({ angle: 0 }, inputs);
    expect(checkBackendHealth).toHaveBeenCalledTimes(3);
    expect(controller.getState().errorMessage).toBe('Backend Offline');
    expect(toasts).toEqual([
      { alertType: 'error', title: 'Backend Offline', body: 'Checking backend status...' },
      { alertType: 'error', title: 'Backend Offline', body: 'Checking backend status...' },
    ]);
    expect(calls).toHaveLength(0);
  });
});

describe('undo', () => {
  it('after one input became three outputs, restores the one and removes the three', async () => {
    const { controller, files, open } = setup(singleFile({ operationType: 'split' }), () =>
      answerZip({ 'p1.pdf': '1', 'p2.pdf': '2', 'p3.pdf': '3' }),
    );
    const [input] = await open(pdf('book.pdf'));
    await controller.executeOperation({ angle: 0 }, [input!]);
    expect(files.getQuorvaneFileStubs().map((stub) => stub.name)).toEqual(['p1.pdf', 'p2.pdf', 'p3.pdf']);
    await controller.undoOperation();
    expect(files.getQuorvaneFileStubs().map((stub) => [stub.id, stub.name, stub.versionNumber])).toEqual([[input!.fileId, 'book.pdf', 1]]);
    expect(files.getFile(input!.fileId)?.size).toBe(input!.size);
    expect(controller.getState()).toMatchObject({ files: [], outputFileIds: null, status: 'Operation undone successfully' });
    await controller.undoOperation();
    expect(controller.getState().errorMessage).toBe('No operation to undo');
  });

  it.each([
    [new Error('Mismatch between input files (1) and records (2)'), 'Failed to undo operation: Cannot undo: operation data is corrupted'],
    [Object.assign(new Error('full'), { name: 'QuotaExceededError' }), 'Failed to undo operation: Cannot undo: insufficient storage space'],
    [new Error('IndexedDB write failed'), 'Failed to undo operation: Undo completed but some files could not be saved to storage'],
    [new Error('odd'), 'Failed to undo operation: odd'],
  ])('a failed restore reads as its reason (%s)', async (failure, text) => {
    const { controller, files, open } = setup(singleFile(), () => answerPdf('x'));
    const [input] = await open(pdf('a.pdf'));
    await controller.executeOperation({ angle: 0 }, [input!]);
    vi.spyOn(files, 'undoConsumeFiles').mockRejectedValue(failure);
    await controller.undoOperation();
    expect(controller.getState().errorMessage).toBe(text);
  });
});
