import { errorMessage } from '../../../lib/bridge/bridge.ts';
import type { DesktopFilePort, SaveToDiskService } from './desktopFiles.ts';

/** Saves the selected files (else all open ones) to disk, one after the other. */
export async function saveFilesToDisk(port: DesktopFilePort, save: SaveToDiskService): Promise<void> {
  const selected = port.selectedFiles();
  const records = selected.length > 0 ? selected : port.openFiles();
  for (const record of records) {
    try {
      const file = port.getFile(record.id);
      if (!file) throw new Error('The file is no longer open');
      const result = await save.saveToDisk(file, record.name, record.localFilePath);
      if (result.status === 'failed') throw new Error(result.error);
      if (result.status === 'saved') {
        port.updateRecord(record.id, { localFilePath: record.localFilePath ?? result.path, isDirty: false });
      }
    } catch (error) {
      console.error(`Failed to save ${record.name}:`, errorMessage(error));
    }
  }
}

/**
 * Ctrl+S or Cmd+S anywhere in the page (not with Shift) saves to disk. A key
 * held down (its repeats) and a press while a save is under way save nothing
 * more: the files would otherwise be saved twice, or a second Save As dialog
 * would queue behind the first.
 */
export function installSaveShortcut(port: DesktopFilePort, save: SaveToDiskService, target: Window = window): () => void {
  let saving = false;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 's' || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    if (event.repeat || saving) return;
    saving = true;
    void saveFilesToDisk(port, save).finally(() => {
      saving = false;
    });
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
