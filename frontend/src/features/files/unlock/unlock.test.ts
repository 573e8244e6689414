import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => [] as { title?: string; body?: string }[]);
vi.mock('../../../lib/toast/toastService.ts', () => ({ showToast: (t: { title?: string; body?: string }) => toasts.push(t) }));
vi.mock('../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:,',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:,', pageCount: 1, pageRotations: [0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
}));

import { HttpError, type ShellHttpClient } from '../../../lib/http/shellHttpClient.ts';
import { useEnglishTexts } from '../../../test/englishTexts.ts';
import { FileContextService } from '../api/fileContextService.ts';
import type { QuorvaneFileStub } from '../api/types.ts';
import { UnlockController } from './unlockController.ts';
import { finishCurrent, initialUnlockQueue, observeFiles, openFor, skipCurrent } from './unlockQueue.ts';

const PASSWORD = 'hunter2-secret';
const encoder = new TextEncoder();
const UNLOCKED = encoder.encode('%PDF-1.7 unlocked').buffer;

function memoryStorage() {
  return {
    storeQuorvaneFile: vi.fn(async () => {}),
    markFileAsProcessed: vi.fn(async () => true),
    markFileAsLeaf: vi.fn(async () => true),
    deleteQuorvaneFile: vi.fn(async () => {}),
    getAllQuorvaneFileStubs: vi.fn(async () => []),
    getQuorvaneFile: vi.fn(async () => null),
    clearAll: vi.fn(async () => {}),
  };
}

const encrypted = (file: File) =>
  Promise.resolve(file.name.startsWith('locked') ? { totalPages: 1, pages: [], lastProcessed: 0, isEncrypted: true } : undefined);

function setup(answer: () => Promise<unknown>, opens = true) {
  const context = new FileContextService({
    storage: memoryStorage(),
    zip: { isZipFile: () => false, containsHtmlFiles: async () => false, extractWithPreferences: async (f) => [f as File] },
    generateProcessedFile: encrypted,
  });
  const post = vi.fn(async (..._args: unknown[]) => ({ data: await answer(), status: 200, statusText: 'OK', headers: {}, config: {} }));
  const controller = new UnlockController(context, {
    client: { post } as unknown as ShellHttpClient,
    opensWithoutPassword: async () => opens,
    processedFile: async () => undefined,
  });
  controller.start();
  return { context, controller, post };
}

async function openLocked(context: FileContextService, name = 'locked.pdf') {
  const [file] = await context.addFiles([new File(['%PDF-1.4 enc'], name, { type: 'application/pdf' })]);
  await context.whenHydrated();
  return file!.fileId;
}

const httpError = (status: number, body: string) =>
  new HttpError('Request failed', 'ERR', {}, { data: encoder.encode(body).buffer, status, statusText: '', headers: {}, config: {} });

beforeAll(async () => {
  await useEnglishTexts();
});
beforeEach(() => {
  toasts.length = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('the unlock queue', () => {
  const locked = (id: string, version = 1) =>
    ({ id, versionNumber: version, processedFile: { isEncrypted: true, totalPages: 1, pages: [], lastProcessed: 0 } }) as unknown as QuorvaneFileStub;
  const plain = (id: string) => ({ id, versionNumber: 1 }) as QuorvaneFileStub;

  it('asks for encrypted first versions one at a time, each once', () => {
    let state = observeFiles(initialUnlockQueue, [locked('a'), plain('b'), locked('c'), locked('v2', 2)]);
    expect([state.current, state.queue]).toEqual(['a', ['c']]);
    state = finishCurrent(observeFiles(state, [locked('a'), locked('c')]));
    expect([state.current, state.queue]).toEqual(['c', []]);
    state = skipCurrent(state);
    state = observeFiles(state, [locked('a'), locked('c')]);
    expect(state.current).toBeNull();
  });

  it('closes when the file asked for goes, and the lock button asks again after a skip', () => {
    let state = observeFiles(initialUnlockQueue, [locked('a'), locked('b')]);
    state = observeFiles(state, [locked('b')]);
    expect(state.current).toBe('b');
    state = skipCurrent(state);
    expect(state.current).toBeNull();
    state = openFor(state, 'b', locked('b'));
    expect([state.current, state.skipped.has('b')]).toEqual(['b', false]);
    state = openFor(observeFiles(state, [locked('b'), locked('c')]), 'c', locked('c'));
    expect([state.current, state.queue]).toEqual(['c', ['b']]);
    expect(openFor(state, 'p', plain('p'))).toBe(state);
  });
});

describe('unlocking', () => {
  it('sends the file and the trimmed password, and replaces the file by version 2', async () => {
    const { context, controller, post } = setup(async () => UNLOCKED);
    const id = await openLocked(context);
    expect(controller.getView().current?.id).toBe(id);
    await controller.unlock(`  ${PASSWORD} `);
    const [url, form, config] = post.mock.calls[0]!;
    expect(url).toBe('/api/v1/security/remove-password');
    expect([(form as FormData).get('password'), ((form as FormData).get('fileInput') as File).name]).toEqual([PASSWORD, 'locked.pdf']);
    expect(config).toMatchObject({ responseType: 'arraybuffer', suppressErrorToast: true });
    const [v2] = context.getQuorvaneFileStubs();
    expect(v2).toMatchObject({ name: 'locked.pdf', versionNumber: 2, parentFileId: id, toolHistory: [{ toolId: 'removePassword' }] });
    expect(controller.getView()).toEqual({ current: null, error: null, working: false });
    expect(toasts).toEqual([expect.objectContaining({ title: 'Password removed', body: 'Password removed from locked.pdf' })]);
  });

  it.each<[string, () => Promise<unknown>, boolean, string]>([
    ['HTTP 500', () => Promise.reject(httpError(500, '{"message":"bad"}')), true, 'Incorrect password'],
    ['a 400 with JSON', () => Promise.reject(httpError(400, '{"status":400,"message":"The file is not a readable PDF"}')), true, 'The file is not a readable PDF'],
    ['a 503 with text', () => Promise.reject(httpError(503, 'busy right now')), true, 'busy right now'],
    ['a server that is down', () => Promise.reject(new Error('Unable to connect to server')), true, 'Unable to connect to server'],
    ['an error that echoes the password', () => Promise.reject(new Error(`bad password ${PASSWORD}`)), true, 'bad password ••••'],
    ['an empty 200', async () => new ArrayBuffer(0), true, 'Password removal did not produce a file.'],
    ['an HTML 200', async () => encoder.encode('<html>login</html>').buffer, true, 'Password removal did not produce a PDF.'],
    ['a 200 still encrypted', async () => UNLOCKED, false, 'The file returned still needs a password.'],
    ['a failure without a message', () => Promise.reject(new Error('')), true, 'An error occurred while removing the password from the PDF.'],
  ])('%s: a message, the prompt stays, the file is unchanged', async (_name, answer, opens, message) => {
    const { context, controller } = setup(answer, opens);
    const id = await openLocked(context);
    await controller.unlock(PASSWORD);
    expect(controller.getView()).toMatchObject({ error: message, working: false });
    expect(controller.getView().current?.id).toBe(id);
    expect(context.getAllFileIds()).toEqual([id]);
    for (const call of vi.mocked(console.warn).mock.calls) expect(call.join(' ')).not.toContain(PASSWORD);
  });

  it('asks for a password before sending anything', async () => {
    const { context, controller, post } = setup(async () => UNLOCKED);
    await openLocked(context);
    await controller.unlock('   ');
    expect(controller.getView().error).toBe('Enter the password to continue.');
    expect(post).not.toHaveBeenCalled();
  });

  it('drops an answer that arrives after its file was closed', async () => {
    let release!: (bytes: ArrayBuffer) => void;
    const { context, controller } = setup(() => new Promise((resolve) => (release = resolve)));
    const id = await openLocked(context);
    const other = await openLocked(context, 'locked-2.pdf');
    const pending = controller.unlock(PASSWORD);
    await context.removeFiles([id]);
    expect(controller.getView().current?.id).toBe(other);
    release(UNLOCKED);
    await pending;
    expect(context.getAllFileIds()).toEqual([other]);
    expect(controller.getView()).toMatchObject({ error: null, working: false });
  });
});
