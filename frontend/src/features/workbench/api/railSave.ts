// The right rail's save button: its label, when it is disabled, and saving
// the workbench's files one after the other.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import type { DesktopFilePort, DesktopFileRecord, SaveToDiskService } from '../../files/index.ts';
import type { WorkbenchId } from '../navigation/index.ts';

export interface SaveButtonInput {
  workbench: WorkbenchId;
  fileCount: number;
  selectedCount: number;
  allButtonsDisabled: boolean;
  fullscreenCatalogue: boolean;
}

export function saveButtonLabelKey({ workbench, selectedCount }: Pick<SaveButtonInput, 'workbench' | 'selectedCount'>): string {
  if (workbench === 'pageEditor') return 'rightRail.exportAll';
  if (workbench === 'viewer') return 'save';
  return selectedCount > 0 ? 'fileManager.saveSelected' : 'rightRail.saveAll';
}

export function isSaveButtonDisabled({ workbench, fileCount, allButtonsDisabled, fullscreenCatalogue }: SaveButtonInput): boolean {
  if (fullscreenCatalogue) return true;
  if (workbench === 'viewer') return false;
  return fileCount === 0 || allButtonsDisabled;
}

export interface SaveOutcome {
  saved: number;
  failed: { name: string; error: string }[];
}

/**
 * Saves each selected file (or every file) in turn: to its disk path, or
 * through the save dialog; a cancelled dialog skips to the next file. Each
 * saved record takes the path and loses its unsaved mark.
 */
export async function saveWorkbenchFiles(port: DesktopFilePort, save: SaveToDiskService): Promise<SaveOutcome> {
  const selected = port.selectedFiles();
  const records = selected.length > 0 ? selected : port.openFiles();
  const outcome: SaveOutcome = { saved: 0, failed: [] };
  for (const record of records) {
    try {
      const file = port.getFile(record.id);
      if (!file) throw new Error('The file is no longer open');
      const result = await save.saveToDisk(file, record.name, record.localFilePath);
      if (result.status === 'failed') throw new Error(result.error);
      if (result.status === 'saved') {
        port.updateRecord(record.id, { localFilePath: result.path, isDirty: false });
        outcome.saved += 1;
      }
    } catch (error) {
      console.error('[RightRail] Failed to export file:', errorMessage(error));
      outcome.failed.push({ name: record.name, error: errorMessage(error) });
    }
  }
  return outcome;
}

/**
 * The viewer's save: the shown document's copy with its changes (or, when
 * the view offers no copy, the file as it is) saved under the name of the
 * first selected file (or the first file), to that file's disk path when it
 * has one.
 */
export async function saveViewerFile(
  port: DesktopFilePort,
  save: SaveToDiskService,
  copy: (() => Promise<Uint8Array | ArrayBuffer | Blob | null>) | undefined,
): Promise<SaveOutcome> {
  const record: DesktopFileRecord | undefined = port.selectedFiles()[0] ?? port.openFiles()[0];
  if (!record) return { saved: 0, failed: [] };
  try {
    const bytes = copy ? await copy() : port.getFile(record.id);
    if (!bytes) throw new Error('No document to save');
    const file = bytes instanceof File ? bytes : new File([bytes as BlobPart], record.name, { type: 'application/pdf' });
    const result = await save.saveToDisk(file, record.name, record.localFilePath);
    if (result.status === 'failed') throw new Error(result.error);
    if (result.status === 'cancelled') return { saved: 0, failed: [] };
    port.updateRecord(record.id, { localFilePath: result.path, isDirty: false });
    return { saved: 1, failed: [] };
  } catch (error) {
    console.error('[RightRail] Failed to export viewer file:', errorMessage(error));
    return { saved: 0, failed: [{ name: record.name, error: errorMessage(error) }] };
  }
}
