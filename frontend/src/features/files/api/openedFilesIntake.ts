import { errorMessage, listen, type Unlisten } from '../../../lib/bridge/bridge.ts';
import { fileOpenService } from './fileOpenService.ts';
import { FILES_CHANGED_EVENT } from '../../../lib/bridge/shellCommands.ts';
import { quickKeyOf, type DesktopFilePort } from './desktopFiles.ts';
import { getMimeTypeFromExtension } from '../zip/index.ts';

export interface OpenedFilesIntake {
  /** Resolves when the first read of the queue and its files has finished. */
  readonly ready: Promise<void>;
  stop(): void;
}

/**
 * Takes the files the shell collected (command line, second launch, drops)
 * into the file context: once at start and again on every "files-changed".
 */
export function startOpenedFilesIntake(port: DesktopFilePort, service = fileOpenService): OpenedFilesIntake {
  let pending: string[] = [];
  let stopped = false;
  let unlisten: Unlisten | null = null;

  async function load(paths: string[]): Promise<void> {
    try {
      const loaded = await Promise.all(
        paths.map(async (path) => {
          const opened = await service.readFileAsArrayBuffer(path);
          if (!opened) {
            console.warn('[Desktop] Failed to load file:', path);
            return null;
          }
          // Typed by its extension: an archive is opened as one, a picture as a picture.
          const file = new File([opened.arrayBuffer], opened.fileName, { type: getMimeTypeFromExtension(opened.fileName) });
          console.log('[Desktop] Loaded file:', opened.fileName);
          return { path, file };
        }),
      );
      const ready = loaded.filter((entry) => entry !== null);
      if (ready.length === 0) return;
      const records = await port.addFiles(ready.map((entry) => entry.file));
      for (const record of records) {
        const match = ready.find((entry) => quickKeyOf(entry.file) === record.quickKey);
        if (match) port.updateRecord(record.id, { localFilePath: match.path });
      }
      console.log(`[Desktop] ${records.length} opened file(s) added to FileContext`);
    } catch (error) {
      console.error('[Desktop] Failed to load opened files:', errorMessage(error));
    }
  }

  async function readQueue(): Promise<void> {
    const paths = await service.getOpenedFiles();
    if (stopped) return;
    // Every pop empties the shell's queue, so paths are only ever added here.
    pending = pending.concat(paths);
    if (pending.length === 0) return;
    const taken = pending;
    pending = [];
    await load(taken);
  }

  const ready = readQueue();
  void listen(FILES_CHANGED_EVENT, () => void readQueue()).then((remove) => {
    if (stopped) remove();
    else unlisten = remove;
  });

  return {
    ready,
    stop() {
      stopped = true;
      unlisten?.();
      unlisten = null;
    },
  };
}
