// The file context as a plain service: the state (through the pure reducer),
// the file bytes, the add lock, the hydration queue and the file lifecycle.
// The provider is a thin layer over one instance.

import { Mutex } from 'async-mutex';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { afterFirstPage, generateThumbnailForFile } from '../../engines/index.ts';
import { generateProcessedFile as defaultProcessedFile, isPdfFile } from './builders.ts';
import { FileLifecycleManager } from './fileLifecycle.ts';
import { fileContextReducer, initialFileContextState, type FileContextAction } from './fileReducer.ts';
import { HydrationQueue } from './hydrationQueue.ts';
import { pendingFilePathMappings as defaultPathMappings } from './pendingFilePathMappings.ts';
import { createFileId, createQuickKey, createQuorvaneFile } from './quorvaneFile.ts';
import type { FileContextState, FileId, ProcessedFile, QuorvaneFile, QuorvaneFileStub } from './types.ts';
import {
  applyDiskPathRule,
  createNewStub,
  deleteFromStorage,
  persistAllOrNone,
  persistConsume,
  persistUndo,
  type VersionStore,
} from './versioning.ts';

export interface FileStore extends VersionStore {
  getQuorvaneFile(id: FileId): Promise<QuorvaneFile | null>;
  clearAll(): Promise<void>;
}

export interface ZipHandling {
  isZipFile(file: Pick<File, 'name' | 'type'>): boolean;
  containsHtmlFiles(file: Blob): Promise<boolean>;
  extractWithPreferences(
    file: Blob,
    preferences: { skipAutoUnzip: boolean; confirmLargeExtraction?: (count: number, name: string) => Promise<boolean> },
  ): Promise<File[]>;
}

export interface FileContextDeps {
  storage: FileStore;
  zip: ZipHandling;
  enablePersistence?: boolean;
  confirmLargeExtraction?: (count: number, name: string) => Promise<boolean>;
  generateProcessedFile?: (file: File) => Promise<ProcessedFile | undefined>;
  generateThumbnail?: (file: File) => Promise<string>;
  pathMappings?: Map<string, string>;
}

export interface AddOptions {
  selectFiles?: boolean;
  insertAfterPageId?: string;
}

type Listener = (state: FileContextState) => void;

export class FileContextService {
  private state: FileContextState = initialFileContextState;
  private readonly listeners = new Set<Listener>();
  private readonly files = new Map<FileId, QuorvaneFile>();
  private readonly lifecycle = new FileLifecycleManager();
  private readonly addLock = new Mutex();
  private readonly hydration = new HydrationQueue(2);
  /** Stores of added files still under way, so that a consume demotes only what is stored. */
  private readonly pendingStores = new Map<FileId, Promise<void>>();
  private readonly deps: Required<Omit<FileContextDeps, 'confirmLargeExtraction'>> & Pick<FileContextDeps, 'confirmLargeExtraction'>;
  private unlockPrompt: ((id: FileId) => void) | null = null;

  constructor(deps: FileContextDeps) {
    this.deps = {
      enablePersistence: true,
      generateProcessedFile: defaultProcessedFile,
      generateThumbnail: generateThumbnailForFile,
      pathMappings: defaultPathMappings,
      ...deps,
    };
  }

  // --- state ---------------------------------------------------------------

  getState = (): FileContextState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setConfirmLargeExtraction(confirm: ((count: number, name: string) => Promise<boolean>) | undefined): void {
    this.deps.confirmLargeExtraction = confirm;
  }

  setPersistence(enabled: boolean): void {
    this.deps.enablePersistence = enabled;
  }

  private dispatch(action: FileContextAction): void {
    const next = fileContextReducer(this.state, action);
    if (next === this.state) return;
    this.state = next;
    for (const listener of Array.from(this.listeners)) listener(next);
  }

  /** Resolves once no background hydration runs or waits. */
  whenHydrated(): Promise<void> {
    return this.hydration.whenIdle();
  }

  // --- selectors -----------------------------------------------------------

  getFile = (id: FileId): QuorvaneFile | undefined => this.files.get(id);

  getFiles = (ids?: FileId[]): QuorvaneFile[] =>
    (ids ?? this.state.files.ids).map((id) => this.files.get(id)).filter((file): file is QuorvaneFile => !!file);

  getQuorvaneFileStub = (id: FileId): QuorvaneFileStub | undefined => this.state.files.byId[id];

  getQuorvaneFileStubs = (ids?: FileId[]): QuorvaneFileStub[] =>
    (ids ?? this.state.files.ids).map((id) => this.state.files.byId[id]).filter((stub): stub is QuorvaneFileStub => !!stub);

  getAllFileIds = (): FileId[] => this.state.files.ids;

  getSelectedFiles = (): QuorvaneFile[] => this.getFiles(this.state.ui.selectedFileIds);

  getSelectedQuorvaneFileStubs = (): QuorvaneFileStub[] => this.getQuorvaneFileStubs(this.state.ui.selectedFileIds);

  getPinnedFileIds = (): FileId[] => Array.from(this.state.pinnedFiles);

  getPinnedFiles = (): QuorvaneFile[] => this.getFiles(this.getPinnedFileIds());

  getPinnedQuorvaneFileStubs = (): QuorvaneFileStub[] => this.getQuorvaneFileStubs(this.getPinnedFileIds());

  isFilePinned = (file: QuorvaneFile): boolean => this.state.pinnedFiles.has(file.fileId);

  getFilesSignature = (): string =>
    this.getQuorvaneFileStubs()
      .map((stub) => `${stub.id}:${stub.size}:${stub.lastModified}`)
      .join('|');

  // --- adding --------------------------------------------------------------

  private openQuickKeys(): Set<string> {
    return new Set(this.getQuorvaneFileStubs().map((stub) => stub.quickKey));
  }

  /** Archives become their entries (unless they hold HTML); every other file stays itself. */
  private async expandArchives(files: File[]): Promise<File[]> {
    const out: File[] = [];
    for (const file of files) {
      if (!this.deps.zip.isZipFile(file)) {
        out.push(file);
        continue;
      }
      try {
        if (await this.deps.zip.containsHtmlFiles(file)) {
          out.push(file);
          continue;
        }
        out.push(
          ...(await this.deps.zip.extractWithPreferences(file, {
            skipAutoUnzip: true,
            confirmLargeExtraction: this.deps.confirmLargeExtraction,
          })),
        );
      } catch (error) {
        console.error(`📄 addFiles: Failed to process ZIP file ${file.name}:`, errorMessage(error));
        out.push(file);
      }
    }
    return out;
  }

  async addFiles(files: File[], options: AddOptions = {}): Promise<QuorvaneFile[]> {
    const added = await this.addLock.runExclusive(async () => {
      const expanded = await this.expandArchives(files);
      const seen = this.openQuickKeys();
      const result: QuorvaneFile[] = [];
      const stores: Promise<void>[] = [];
      for (const file of expanded) {
        const quickKey = createQuickKey(file);
        if (seen.has(quickKey)) continue;
        seen.add(quickKey);
        const id = createFileId();
        const quorvaneFile = createQuorvaneFile(file, id);
        this.files.set(id, quorvaneFile);
        const stub = createNewStub(file, id);
        const path = this.deps.pathMappings.get(quickKey);
        if (path !== undefined) {
          stub.localFilePath = path;
          this.deps.pathMappings.delete(quickKey);
        }
        if (options.insertAfterPageId !== undefined) stub.insertAfterPageId = options.insertAfterPageId;
        this.dispatch({ type: 'ADD_FILES', payload: { quorvaneFileStubs: [stub] } });
        result.push(quorvaneFile);
        this.hydration.add(() => this.hydrateAdded(id));
        if (this.deps.enablePersistence) stores.push(this.persistAdded(quorvaneFile, stub));
      }
      await Promise.all(stores);
      return result;
    });
    if (options.selectFiles && added.length > 0) this.appendToSelection(added.map((file) => file.fileId));
    return added;
  }

  private persistAdded(file: QuorvaneFile, stub: QuorvaneFileStub): Promise<void> {
    const stored = this.deps.storage.storeQuorvaneFile(file, { ...stub, thumbnailUrl: undefined }).catch((error: unknown) => {
      console.error('Failed to persist file to storage:', errorMessage(error));
    });
    const done = stored.finally(() => this.pendingStores.delete(stub.id));
    this.pendingStores.set(stub.id, done);
    return done;
  }

  private appendToSelection(ids: FileId[]): void {
    const selection = [...this.state.ui.selectedFileIds];
    for (const id of ids) if (!selection.includes(id)) selection.push(id);
    this.dispatch({ type: 'SET_SELECTED_FILES', payload: { fileIds: selection } });
  }

  /** Records the picture as the file's thumbnail, keeping the URL for revocation when it is a blob URL. */
  private applyHydration(id: FileId, processedFile: ProcessedFile | undefined, thumbnail: string | undefined): void {
    const updates: Partial<QuorvaneFileStub> = {};
    if (processedFile) updates.processedFile = processedFile;
    if (thumbnail) {
      updates.thumbnailUrl = thumbnail;
      this.lifecycle.trackBlobUrl(thumbnail);
    }
    if (Object.keys(updates).length > 0) this.updateQuorvaneFileStub(id, updates);
  }

  private async hydrateAdded(id: FileId): Promise<void> {
    const file = this.files.get(id);
    if (!file) return;
    let processed: ProcessedFile | undefined;
    let thumbnail: string | undefined;
    if (isPdfFile(file)) {
      // Not while the viewer opens a file it is about to show (it needs the page's thread).
      await afterFirstPage();
      processed = await this.deps.generateProcessedFile(file);
    } else {
      try {
        thumbnail = await this.deps.generateThumbnail(file);
      } catch (error) {
        console.warn(`[addFiles] Thumbnail generation failed for ${id}:`, errorMessage(error));
      }
    }
    this.applyHydration(id, processed, thumbnail ?? processed?.thumbnailUrl ?? processed?.pages[0]?.thumbnail);
  }

  /** Re-opens stored records; their bytes are read in the background. */
  async addQuorvaneFileStubs(stubs: QuorvaneFileStub[], options: AddOptions = {}): Promise<QuorvaneFileStub[]> {
    const added = await this.addLock.runExclusive(async () => {
      if (stubs.length > 0) this.setProcessing(true, 0);
      const seen = this.openQuickKeys();
      const result: QuorvaneFileStub[] = [];
      for (const stored of stubs) {
        if (seen.has(stored.quickKey) || stored.id in this.state.files.byId) continue;
        seen.add(stored.quickKey);
        const stub: QuorvaneFileStub = { ...stored };
        if (options.insertAfterPageId !== undefined) stub.insertAfterPageId = options.insertAfterPageId;
        this.dispatch({ type: 'ADD_FILES', payload: { quorvaneFileStubs: [stub] } });
        if (result.length === 0) this.setProcessing(false, 0);
        result.push(stub);
        this.hydration.add(() => this.hydrateStored(stub.id));
      }
      if (result.length === 0) this.setProcessing(false, 0);
      return result;
    });
    if (options.selectFiles && added.length > 0) this.appendToSelection(added.map((stub) => stub.id));
    return added;
  }

  private async hydrateStored(id: FileId): Promise<void> {
    if (!this.state.files.byId[id]) return;
    const file = await this.deps.storage.getQuorvaneFile(id);
    // A file closed meanwhile is not brought back.
    if (!file || !this.state.files.byId[id]) return;
    this.files.set(id, file);
    const stub = this.state.files.byId[id];
    const processed = stub.processedFile;
    if (!isPdfFile(file)) return;
    if (processed && processed.pages.length > 0 && processed.pages.length === processed.totalPages) return;
    const fresh = await this.deps.generateProcessedFile(file);
    if (!fresh) return;
    this.applyHydration(id, fresh, stub.thumbnailUrl ? undefined : fresh.thumbnailUrl);
  }

  // --- versions ------------------------------------------------------------

  async consumeFiles(inputIds: FileId[], outputFiles: QuorvaneFile[], outputStubs: QuorvaneFileStub[]): Promise<FileId[]> {
    if (outputFiles.length !== outputStubs.length) {
      throw new Error(`Mismatch between output files (${outputFiles.length}) and stubs (${outputStubs.length})`);
    }
    const stubs = applyDiskPathRule(inputIds.length, outputStubs);
    const outputs = stubs.map((stub, i) => ({ file: outputFiles[i]!, stub }));
    for (const { file, stub } of outputs) {
      if (file.fileId !== stub.id) console.warn(`consumeFiles: file id ${file.fileId} differs from record ${stub.id}`);
      this.files.set(stub.id, file);
    }
    // An input still being stored is stored before it may be demoted.
    await Promise.all(inputIds.map((id) => this.pendingStores.get(id)));
    await persistConsume(
      this.deps.storage,
      inputIds,
      outputs.map(({ file, stub }) => ({ file, stub: { ...stub, processedFile: undefined } })),
    );
    this.dispatch({ type: 'CONSUME_FILES', payload: { inputFileIds: inputIds, outputQuorvaneFileStubs: stubs } });
    return stubs.map((stub) => stub.id);
  }

  async undoConsumeFiles(inputFiles: File[], inputStubs: QuorvaneFileStub[], outputIds: FileId[]): Promise<void> {
    if (inputFiles.length !== inputStubs.length) {
      throw new Error(`Mismatch between input files (${inputFiles.length}) and records (${inputStubs.length})`);
    }
    const snapshot = new Map(this.files);
    try {
      for (const id of outputIds) this.files.delete(id);
      inputStubs.forEach((stub, i) => {
        const file = inputFiles[i]!;
        if (file.size === 0) return;
        this.files.set(stub.id, createQuorvaneFile(file, stub.id));
      });
      if (this.deps.enablePersistence) await persistUndo(this.deps.storage, inputStubs.map((stub) => stub.id), outputIds);
      const restored = inputStubs.map((stub) => ({
        ...stub,
        isLeaf: true,
        ...(stub.localFilePath ? { isDirty: true } : {}),
      }));
      this.dispatch({ type: 'UNDO_CONSUME_FILES', payload: { inputQuorvaneFileStubs: restored, outputFileIds: outputIds } });
    } catch (error) {
      this.files.clear();
      for (const [id, file] of snapshot) this.files.set(id, file);
      throw error;
    }
  }

  /**
   * Replaces files by new ones, each version 1 of a chain of its own: the
   * outputs are stored first, all or none (a failure leaves every input open
   * and stored, and is passed on); only then are the inputs closed and
   * deleted from storage and the outputs opened and selected. One input
   * that becomes one output hands on its disk path, the output marked changed.
   */
  async replaceWithNewFiles(inputIds: FileId[], outputFiles: File[]): Promise<FileId[]> {
    const inputs = this.getQuorvaneFileStubs(inputIds);
    const outputs = outputFiles.map((file) => {
      const id = createFileId();
      return { file: createQuorvaneFile(file, id), stub: createNewStub(file, id) };
    });
    const diskPath = inputs.length === 1 && outputs.length === 1 ? inputs[0]!.localFilePath : undefined;
    if (diskPath) Object.assign(outputs[0]!.stub, { localFilePath: diskPath, isDirty: true });
    if (this.deps.enablePersistence) {
      await Promise.all(inputIds.map((id) => this.pendingStores.get(id)));
      await persistAllOrNone(this.deps.storage, outputs);
    }
    for (const id of inputIds) this.release(id);
    this.dispatch({ type: 'REMOVE_FILES', payload: { fileIds: inputIds } });
    for (const { file } of outputs) this.files.set(file.fileId, file);
    this.dispatch({ type: 'ADD_FILES', payload: { quorvaneFileStubs: outputs.map(({ stub }) => stub) } });
    this.appendToSelection(outputs.map(({ stub }) => stub.id));
    for (const { stub } of outputs) this.hydration.add(() => this.hydrateAdded(stub.id));
    if (this.deps.enablePersistence && inputIds.length > 0) {
      try {
        await deleteFromStorage(this.deps.storage, inputIds);
      } catch (error) {
        console.error('Failed to delete files from IndexedDB:', errorMessage(error));
      }
    }
    return outputs.map(({ stub }) => stub.id);
  }

  // --- removing ------------------------------------------------------------

  private release(id: FileId): void {
    this.files.delete(id);
    this.lifecycle.release(id, this.state.files.byId[id]);
  }

  /** Closes files; they are deleted from storage (with the ancestors only they kept) only when asked. */
  async removeFiles(ids: FileId[], deleteFromStore = false): Promise<void> {
    for (const id of ids) this.release(id);
    this.dispatch({ type: 'REMOVE_FILES', payload: { fileIds: ids } });
    if (!this.deps.enablePersistence || deleteFromStore !== true) return;
    try {
      await deleteFromStorage(this.deps.storage, ids);
    } catch (error) {
      console.error('Failed to delete files from IndexedDB:', errorMessage(error));
    }
  }

  cleanupFile = (id: FileId): void => {
    this.release(id);
    this.dispatch({ type: 'REMOVE_FILES', payload: { fileIds: [id] } });
  };

  scheduleCleanup = (id: FileId, delay = 30000): void => {
    this.lifecycle.schedule(id, delay, () => this.cleanupFile(id));
  };

  trackBlobUrl = (url: string): void => this.lifecycle.trackBlobUrl(url);

  clearAllFiles = (): void => {
    this.lifecycle.releaseAll();
    this.files.clear();
    this.dispatch({ type: 'RESET_CONTEXT' });
  };

  /** Frees every file's resources without touching the state (the provider is going away). */
  dispose(): void {
    this.lifecycle.releaseAll();
    this.files.clear();
  }

  async clearAllData(): Promise<void> {
    this.clearAllFiles();
    if (!this.deps.enablePersistence) return;
    try {
      await this.deps.storage.clearAll();
    } catch (error) {
      console.error('Failed to clear IndexedDB:', errorMessage(error));
    }
  }

  // --- records, selection and flags ---------------------------------------

  updateQuorvaneFileStub = (id: FileId, updates: Partial<QuorvaneFileStub>): void => {
    // A late update for a released file is dropped: it cannot bring the file back.
    if (!this.files.has(id) || !this.state.files.byId[id]) return;
    this.dispatch({ type: 'UPDATE_FILE_RECORD', payload: { id, updates } });
  };

  reorderFiles = (ids: FileId[]) => this.dispatch({ type: 'REORDER_FILES', payload: { orderedFileIds: ids } });
  setSelectedFiles = (ids: FileId[]) => this.dispatch({ type: 'SET_SELECTED_FILES', payload: { fileIds: ids } });
  setSelectedPages = (pages: number[]) => this.dispatch({ type: 'SET_SELECTED_PAGES', payload: { pageNumbers: pages } });
  clearSelections = () => this.dispatch({ type: 'CLEAR_SELECTIONS' });
  setProcessing = (isProcessing: boolean, progress = 0) =>
    this.dispatch({ type: 'SET_PROCESSING', payload: { isProcessing, progress } });
  setHasUnsavedChanges = (hasChanges: boolean) => this.dispatch({ type: 'SET_UNSAVED_CHANGES', payload: { hasChanges } });
  pinFile = (file: QuorvaneFile) => this.dispatch({ type: 'PIN_FILE', payload: { fileId: file.fileId } });
  unpinFile = (file: QuorvaneFile) => this.dispatch({ type: 'UNPIN_FILE', payload: { fileId: file.fileId } });
  markFileError = (id: FileId) => this.dispatch({ type: 'MARK_FILE_ERROR', payload: { fileId: id } });
  clearFileError = (id: FileId) => this.dispatch({ type: 'CLEAR_FILE_ERROR', payload: { fileId: id } });
  clearAllFileErrors = () => this.dispatch({ type: 'CLEAR_ALL_FILE_ERRORS' });
  resetContext = () => this.dispatch({ type: 'RESET_CONTEXT' });

  /** Where the unlock prompt is hosted, it registers here. */
  setUnlockPrompt(open: ((id: FileId) => void) | null): void {
    this.unlockPrompt = open;
  }

  openEncryptedUnlockPrompt = (id: FileId): void => this.unlockPrompt?.(id);
}
