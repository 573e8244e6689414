// The unlock prompt's logic, without React: follows the open files, keeps the
// queue, and runs an unlock. The password is handed in per attempt and kept
// nowhere here.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { apiClient } from '../../../lib/http/apiClient.ts';
import type { ShellHttpClient } from '../../../lib/http/shellHttpClient.ts';
import { translate } from '../../../lib/i18n/translate.ts';
import { showToast } from '../../../lib/toast/toastService.ts';
import { FileAnalyzer } from '../../engines/index.ts';
import { generateProcessedFile } from '../api/builders.ts';
import { createFileId, createQuorvaneFile } from '../api/quorvaneFile.ts';
import type { FileContextState, FileId, ProcessedFile, QuorvaneFile, QuorvaneFileStub } from '../api/types.ts';
import { createChildStub } from '../api/versioning.ts';
import { finishCurrent, initialUnlockQueue, observeFiles, openFor, skipCurrent, type UnlockQueueState } from './unlockQueue.ts';
import { checkUnlockedBytes, describeUnlockFailure, requestPasswordRemoval, withoutPassword } from './unlockRequest.ts';

export const REMOVE_PASSWORD_TOOL = 'removePassword';

/** What the prompt needs of the file context. */
export interface UnlockHost {
  getState(): FileContextState;
  subscribe(listener: (state: FileContextState) => void): () => void;
  getFile(id: FileId): QuorvaneFile | undefined;
  getQuorvaneFileStub(id: FileId): QuorvaneFileStub | undefined;
  consumeFiles(inputIds: FileId[], outputFiles: QuorvaneFile[], outputStubs: QuorvaneFileStub[]): Promise<FileId[]>;
}

export interface UnlockDeps {
  client?: ShellHttpClient;
  /** Whether bytes open as a PDF without a password. */
  opensWithoutPassword?: (file: File) => Promise<boolean>;
  processedFile?: (file: File) => Promise<ProcessedFile | undefined>;
}

export interface UnlockView {
  current: QuorvaneFileStub | null;
  error: string | null;
  working: boolean;
}

async function opensWithoutPasswordDefault(file: File): Promise<boolean> {
  const analysis = await FileAnalyzer.quickPDFAnalysis(file);
  return !analysis.isEncrypted && !analysis.isCorrupted;
}

export class UnlockController {
  private queue: UnlockQueueState = initialUnlockQueue;
  private error: string | null = null;
  private working = false;
  private view: UnlockView = { current: null, error: null, working: false };
  private readonly listeners = new Set<() => void>();
  private stopFollowing: (() => void) | null = null;
  private readonly client: ShellHttpClient;
  private readonly opensWithoutPassword: (file: File) => Promise<boolean>;
  private readonly processedFile: (file: File) => Promise<ProcessedFile | undefined>;

  constructor(
    private readonly host: UnlockHost,
    deps: UnlockDeps = {},
  ) {
    this.client = deps.client ?? apiClient;
    this.opensWithoutPassword = deps.opensWithoutPassword ?? opensWithoutPasswordDefault;
    this.processedFile = deps.processedFile ?? generateProcessedFile;
  }

  /** Follows the open files until the returned function is called. */
  start(): () => void {
    this.stopFollowing?.();
    const stop = this.host.subscribe(() => this.follow());
    this.stopFollowing = stop;
    this.follow();
    return () => {
      stop();
      if (this.stopFollowing === stop) this.stopFollowing = null;
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = (): UnlockView => this.view;

  private publish(): void {
    const current = this.queue.current === null ? null : (this.host.getQuorvaneFileStub(this.queue.current) ?? null);
    const view = { current, error: this.error, working: this.working };
    if (view.current === this.view.current && view.error === this.view.error && view.working === this.view.working) return;
    this.view = view;
    for (const listener of Array.from(this.listeners)) listener();
  }

  private setQueue(next: UnlockQueueState): void {
    // A new file asked for starts without an error.
    if (next.current !== this.queue.current) {
      this.error = null;
      this.working = false;
    }
    this.queue = next;
    this.publish();
  }

  private follow(): void {
    const state = this.host.getState();
    const stubs = state.files.ids.map((id) => state.files.byId[id]).filter((stub) => !!stub);
    this.setQueue(observeFiles(this.queue, stubs));
  }

  open = (id: FileId): void => this.setQueue(openFor(this.queue, id, this.host.getQuorvaneFileStub(id)));

  skip = (): void => {
    if (this.working) return;
    this.setQueue(skipCurrent(this.queue));
  };

  private fail(text: string, password: string): void {
    this.error = withoutPassword(text, password);
    this.working = false;
    this.publish();
  }

  /** Unlocks the current file with `password`; on failure the prompt stays with an error. */
  async unlock(password: string): Promise<void> {
    const id = this.queue.current;
    if (id === null || this.working) return;
    const trimmed = password.trim();
    if (trimmed === '') {
      this.error = translate('encryptedPdfUnlock.required');
      this.publish();
      return;
    }
    const file = this.host.getFile(id);
    const stub = this.host.getQuorvaneFileStub(id);
    if (!file || !stub) {
      this.error = translate('encryptedPdfUnlock.missingFile');
      this.publish();
      return;
    }
    this.working = true;
    this.error = null;
    this.publish();
    const stillAsked = () => this.queue.current === id && !!this.host.getQuorvaneFileStub(id);
    try {
      const bytes = await requestPasswordRemoval(this.client, file, trimmed);
      // The file was closed (or another one is asked for) meanwhile: the answer is dropped.
      if (!stillAsked()) return;
      const check = checkUnlockedBytes(bytes);
      if (check === 'empty') return this.fail(translate('encryptedPdfUnlock.emptyResponse'), trimmed);
      if (check === 'notPdf') return this.fail(translate('encryptedPdfUnlock.notPdf'), trimmed);
      const unlocked = new File([bytes!], stub.name, { type: 'application/pdf' });
      if (!(await this.opensWithoutPassword(unlocked))) return this.fail(translate('encryptedPdfUnlock.stillEncrypted'), trimmed);
      if (!stillAsked()) return;
      const processed = await this.processedFile(unlocked);
      const child = createChildStub(
        stub,
        { toolId: REMOVE_PASSWORD_TOOL, timestamp: Date.now() },
        unlocked,
        createFileId(),
        processed?.thumbnailUrl,
        processed,
      );
      if (!stillAsked()) return;
      await this.host.consumeFiles([id], [createQuorvaneFile(unlocked, child.id)], [child]);
      showToast({
        alertType: 'success',
        title: translate('encryptedPdfUnlock.successTitle'),
        body: stub.name
          ? translate('encryptedPdfUnlock.successBodyWithName', { fileName: stub.name })
          : translate('encryptedPdfUnlock.successBody'),
      });
      this.working = false;
      this.setQueue(finishCurrent(this.queue));
    } catch (error) {
      if (!stillAsked()) return;
      const failure = describeUnlockFailure(error);
      console.warn('[Unlock] Password removal failed:', withoutPassword(errorMessage(error), trimmed));
      if (failure.kind === 'incorrectPassword') return this.fail(translate('encryptedPdfUnlock.incorrectPassword'), trimmed);
      if (failure.kind === 'message') return this.fail(failure.text, trimmed);
      return this.fail(translate('removePassword.error.failed'), trimmed);
    } finally {
      if (this.working && this.queue.current !== id) {
        this.working = false;
        this.publish();
      }
    }
  }
}
