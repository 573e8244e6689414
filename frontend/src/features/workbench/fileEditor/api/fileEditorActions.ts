// The file editor's actions over the file context, as plain functions: the
// React view only calls them. Closing a file never deletes it from storage;
// saving writes through the save service and marks the record saved only
// when a path came back.

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import type { ToastOptions } from '../../../../lib/toast/toastService.ts';
import { safeBaseName, type FileContextService, type FileId, type QuorvaneFileStub, type SaveToDiskService } from '../../../files/index.ts';
import type { ExtractWithHistoryResult } from '../../../files/zip/index.ts';
import { reorderFileIds } from './reorder.ts';
import { selectAllFiles, toggleFileSelection, trimSelection } from './selection.ts';

export type FileEditorPort = Pick<
  FileContextService,
  | 'getState'
  | 'getFile'
  | 'getQuorvaneFileStub'
  | 'addFiles'
  | 'addQuorvaneFileStubs'
  | 'removeFiles'
  | 'reorderFiles'
  | 'setSelectedFiles'
  | 'clearFileError'
  | 'clearAllFileErrors'
  | 'updateQuorvaneFileStub'
  | 'pinFile'
  | 'unpinFile'
>;

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface FileEditorDeps {
  files: FileEditorPort;
  /** The save service; without one nothing can be saved. */
  save: () => SaveToDiskService | null;
  zip: { extractAndStoreFilesWithHistory(file: Blob, parent: QuorvaneFileStub): Promise<ExtractWithHistoryResult> };
  toast: (options: ToastOptions) => void;
  t: Translate;
  /** The current selection limit (Infinity when there is none). */
  limit: () => number;
  /** Shows the viewer (the file is selected by then). */
  showViewer: (id: FileId) => void;
}

export type SaveOutcome = 'saved' | 'cancelled' | 'failed';

export function createFileEditorActions(deps: FileEditorDeps) {
  const { files, toast, t } = deps;
  const ids = () => files.getState().files.ids;
  const selection = () => files.getState().ui.selectedFileIds;
  const nameOf = (id: FileId) => files.getQuorvaneFileStub(id)?.name ?? '';

  /** Writes the file to its disk path or a chosen one; on a path, marks the record saved. */
  async function saveFile(id: FileId): Promise<SaveOutcome> {
    const stub = files.getQuorvaneFileStub(id);
    const file = files.getFile(id);
    const service = deps.save();
    try {
      if (!stub || !file) throw new Error('The file is no longer available');
      if (!service) throw new Error('Saving is not available');
      const result = await service.saveToDisk(file, safeBaseName(stub.name), stub.localFilePath ?? null);
      if (result.status === 'cancelled') return 'cancelled';
      if (result.status === 'failed') throw new Error(result.error);
      files.updateQuorvaneFileStub(id, { localFilePath: stub.localFilePath || result.path, isDirty: false });
      return 'saved';
    } catch (error) {
      console.error(`Failed to save ${stub?.name ?? id}:`, errorMessage(error));
      toast({ alertType: 'error', title: t('fileEditor.saveFailed'), body: t('fileEditor.couldNotSave', { name: stub?.name ?? '' }) });
      return 'failed';
    }
  }

  function close(id: FileId, message: string): void {
    void files.removeFiles([id], false);
    toast({ alertType: 'neutral', title: message, durationMs: 3500 });
  }

  return {
    selectAll(): void {
      files.setSelectedFiles(selectAllFiles(ids(), deps.limit()));
      files.clearAllFileErrors();
    },

    deselectAll(): void {
      files.setSelectedFiles([]);
      files.clearAllFileErrors();
    },

    async closeSelected(): Promise<void> {
      const chosen = [...selection()];
      files.setSelectedFiles([]);
      if (chosen.length > 0) await files.removeFiles(chosen, false);
    },

    toggleFile(id: FileId): void {
      files.setSelectedFiles(toggleFileSelection(selection(), id, ids(), deps.limit()));
    },

    /** Keeps the selection within the limit (after the limit changed). */
    trimToLimit(): void {
      const current = selection();
      const trimmed = trimSelection(current, deps.limit());
      if (trimmed !== current) files.setSelectedFiles(trimmed);
    },

    async addFiles(added: File[]): Promise<void> {
      try {
        const opened = await files.addFiles(added, { selectFiles: true });
        const limit = deps.limit();
        if (Number.isFinite(limit)) files.setSelectedFiles(trimSelection(selection(), limit));
        toast({ alertType: 'success', title: t('fileEditor.addedFiles', { count: opened.length }) });
      } catch (error) {
        console.error('File processing error:', errorMessage(error));
        const message = error instanceof Error && error.message ? error.message : t('fileEditor.failedToProcess');
        toast({ alertType: 'error', title: t('error._value'), body: message });
      }
    },

    reorder(sourceId: FileId, targetId: FileId, movedIds: FileId[] = []): void {
      const result = reorderFileIds(ids(), sourceId, targetId, movedIds);
      if (!result) {
        console.warn('Could not find source or target file for reordering');
        return;
      }
      files.reorderFiles(result.order);
      const what = result.movedCount > 1 ? t('fileEditor.filesCount', { count: result.movedCount }) : t('fileEditor.file');
      toast({ alertType: 'neutral', title: `${what}${t('fileEditor.reordered')}`, durationMs: 4000 });
    },

    /** Closes the file (kept in storage) without asking. */
    closeFile(id: FileId): void {
      close(id, t('fileEditor.closed', { name: nameOf(id) }));
    },

    saveFile,

    /** Saves to the record's path, then closes; a cancelled dialog or a failure keeps the file open. */
    async saveAndClose(id: FileId): Promise<SaveOutcome> {
      const name = nameOf(id);
      const outcome = await saveFile(id);
      if (outcome === 'saved') {
        void files.removeFiles([id], false);
        toast({ alertType: 'success', title: t('fileEditor.savedAndClosed', { name }), durationMs: 3500 });
      }
      return outcome;
    },

    togglePin(id: FileId): void {
      const file = files.getFile(id);
      if (!file) return;
      const name = nameOf(id);
      if (files.getState().pinnedFiles.has(id)) {
        files.unpinFile(file);
        toast({ alertType: 'neutral', title: t('fileEditor.unpinned', { name }), durationMs: 3000 });
      } else {
        files.pinFile(file);
        toast({ alertType: 'success', title: t('fileEditor.pinned', { name }), durationMs: 3000 });
      }
    },

    /** A click on a supported card: its error mark goes and its selection flips. */
    clickCard(id: FileId): void {
      if (files.getState().ui.errorFileIds.includes(id)) files.clearFileError(id);
      files.setSelectedFiles(toggleFileSelection(selection(), id, ids(), deps.limit()));
    },

    viewFile(id: FileId): void {
      files.setSelectedFiles([id]);
      deps.showViewer(id);
    },

    async unzipFile(id: FileId): Promise<void> {
      const stub = files.getQuorvaneFileStub(id);
      const file = files.getFile(id);
      if (!stub || !file) return;
      toast({ alertType: 'success', title: t('fileEditor.unzipping', { name: stub.name }), durationMs: 2500 });
      try {
        const result = await deps.zip.extractAndStoreFilesWithHistory(file, stub);
        if (result.success && result.extractedStubs.length > 0) {
          await files.addQuorvaneFileStubs(result.extractedStubs);
          await files.removeFiles([id], false);
          toast({
            alertType: 'success',
            title: t('fileEditor.extracted', { count: result.extractedStubs.length, name: stub.name }),
            durationMs: 3500,
          });
        } else {
          toast({
            alertType: 'error',
            title: t('fileEditor.extractFailed', { name: stub.name }),
            body: result.errors.join('\n'),
            expandable: true,
          });
        }
      } catch (error) {
        console.error('Failed to unzip file:', errorMessage(error));
        toast({ alertType: 'error', title: t('fileEditor.unzipError', { name: stub.name }) });
      }
    },
  };
}

export type FileEditorActions = ReturnType<typeof createFileEditorActions>;
