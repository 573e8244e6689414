// The Review step's Save: picks how to save the last run's results, marks
// each saved record with its path and reports the outcome in a toast.

import { shellFacilities } from '../../../../lib/bridge/shellCommands.ts';
import { showToast, type ToastOptions } from '../../../../lib/toast/toastService.ts';
import { localFileSave, saveDialog, type FileId, type QuorvaneFileStub } from '../../../files/index.ts';
import { saveDownload, saveOne, saveToFolder, type SaveOutcome, type SaveServices, type SaveTarget } from './savePlanner.ts';
import { runnerText } from './texts.ts';
import type { ToolOperationState } from './types.ts';

export const defaultSaveServices: SaveServices = {
  showSaveDialog: (request) => saveDialog.showSaveDialog(request),
  showFolderDialog: (request) => saveDialog.showFolderDialog(request),
  writeFile: async (path, bytes) => {
    const written = await localFileSave.saveToPath(bytes, path);
    if (!written.ok) throw new Error(written.error);
  },
  writeNewFile: async (path, bytes) => {
    await shellFacilities.writeNewFile(path, bytes);
  },
  fetchBytes: async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(runnerText('toolSave.downloadFailed', 'Download failed ({{status}})', { status: response.status }));
    return new Uint8Array(await response.arrayBuffer());
  },
};

export interface SaveResultsDeps {
  services?: SaveServices;
  getFile(id: FileId): File | undefined;
  getStub(id: FileId): QuorvaneFileStub | undefined;
  updateStub(id: FileId, updates: Partial<QuorvaneFileStub>): void;
  toast?: (options: ToastOptions) => unknown;
}

export async function saveResults(state: Pick<ToolOperationState, 'outputFileIds' | 'downloadUrl' | 'downloadFilename' | 'downloadLocalPath'>, deps: SaveResultsDeps): Promise<SaveOutcome> {
  const services = deps.services ?? defaultSaveServices;
  const toast = deps.toast ?? showToast;
  let outcome: SaveOutcome;
  const ids = state.outputFileIds ?? [];
  if (ids.length > 0) {
    const targets: SaveTarget[] = [];
    for (const id of ids) {
      const file = deps.getFile(id);
      if (file) targets.push({ id, file, stub: deps.getStub(id) });
    }
    if (targets.length === 0) outcome = { status: 'failed', reason: runnerText('toolSave.gone', 'The files are no longer open'), paths: [] };
    else if (targets.length === 1) outcome = await saveOne(services, targets[0]!);
    else outcome = await saveToFolder(services, targets);
  } else if (state.downloadUrl) {
    outcome = await saveDownload(services, state.downloadUrl, state.downloadFilename, state.downloadLocalPath);
  } else {
    return { status: 'cancelled' };
  }

  if (outcome.status === 'cancelled') return outcome;
  for (const { id, path } of outcome.paths) if (id) deps.updateStub(id, { localFilePath: path, isDirty: false });
  if (outcome.status === 'saved') {
    const body = outcome.renamed
      .map(({ from, to }) => runnerText('toolSave.renamed', '{{from}} was saved as {{to}}', { from, to }))
      .join('\n');
    toast({ alertType: 'success', title: runnerText('toolSave.saved', 'File saved'), durationMs: 3000, ...(body ? { body } : {}) });
  } else {
    toast({ alertType: 'error', title: runnerText('toolSave.failed', 'Failed to save file'), body: outcome.reason, durationMs: 5000 });
  }
  return outcome;
}
