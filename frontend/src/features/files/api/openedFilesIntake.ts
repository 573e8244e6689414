import { errorMessage, listen, type Unlisten } from '../../../lib/bridge/bridge.ts';
import { fileOpenService } from './fileOpenService.ts';
import { FILES_CHANGED_EVENT } from '../../../lib/bridge/shellCommands.ts';
import { quickKeyOf, type DesktopFilePort, type DesktopFileRecord } from './desktopFiles.ts';
import { getMimeTypeFromExtension } from '../zip/index.ts';
import { keepDocumentBytes, openOnPreparedEngine, preparePdfiumEngine } from '../../engines/index.ts';
import { fileOfBytes, isPdfFile } from './builders.ts';
import { DropPairing, watchWindowDrops, type DroppedFile } from './dropPairing.ts';

/** How long a dropped file's record may take to appear before its path is given up. */
export const DROPPED_RECORD_WAIT_MS = 30_000;

export interface IntakeOptions {
  service?: typeof fileOpenService;
  pairing?: DropPairing;
  /** The window whose drops are watched; none in tests that drive the pairing themselves. */
  target?: Window | null;
}

export interface OpenedFilesIntake {
  /** Resolves when the first read of the queue and its files has finished. */
  readonly ready: Promise<void>;
  stop(): void;
}

/** The record of a file a page drop added, once it is there. */
function recordOfDrop(port: DesktopFilePort, dropped: DroppedFile, stopped: () => boolean): Promise<DesktopFileRecord | null> {
  const key = `${dropped.name}|${dropped.size}|${dropped.lastModified}`;
  const find = () => port.openFiles().find((record) => record.quickKey === key && !record.localFilePath) ?? null;
  const found = find();
  if (found || !port.subscribe) return Promise.resolve(found);
  const subscribe = port.subscribe.bind(port);
  return new Promise((resolve) => {
    let unsubscribe: () => void = () => {};
    const finish = (record: DesktopFileRecord | null) => {
      clearTimeout(timer);
      unsubscribe();
      resolve(record);
    };
    const timer = setTimeout(() => finish(null), DROPPED_RECORD_WAIT_MS);
    unsubscribe = subscribe(() => {
      if (stopped()) return finish(null);
      const record = find();
      if (record) finish(record);
    });
  });
}

/**
 * Takes the files the shell collected (command line, second launch, drops)
 * into the file context: once at start and again on every "files-changed".
 * A queued path whose file a drop zone of the page took (see DropPairing) is
 * not opened again: its path goes to that file's record.
 */
export function startOpenedFilesIntake(port: DesktopFilePort, options: IntakeOptions = {}): OpenedFilesIntake {
  const service = options.service ?? fileOpenService;
  const pairing = options.pairing ?? new DropPairing();
  const target = options.target === undefined ? (typeof window === 'undefined' ? null : window) : options.target;
  const stopWatching = target ? watchWindowDrops(pairing, target) : () => {};
  let pending: string[] = [];
  let stopped = false;
  let unlisten: Unlisten | null = null;

  async function pairWithDrop(path: string, file: File, queuedAt: number): Promise<boolean> {
    const dropped = await pairing.pair(file.name, file.size, queuedAt);
    if (!dropped) return false;
    const record = await recordOfDrop(port, dropped, () => stopped);
    if (record) {
      port.updateRecord(record.id, { localFilePath: path });
      console.log('[Desktop] Dropped file paired with its path:', file.name);
    }
    return true;
  }

  async function load(paths: string[], queuedAt: number): Promise<void> {
    try {
      const loaded = await Promise.all(
        paths.map(async (path) => {
          const opened = await service.readFileAsArrayBuffer(path);
          if (!opened) {
            console.warn('[Desktop] Failed to load file:', path);
            return null;
          }
          // The file's bytes are in the page from here (the viewer's benchmark times from this mark).
          performance.mark('opened-file:read');
          // Typed by its extension: an archive is opened as one, a picture as a picture.
          const file = fileOfBytes(opened.arrayBuffer, opened.fileName, { type: getMimeTypeFromExtension(opened.fileName) });
          // The viewer's engine starts opening a PDF with these bytes at once,
          // while the file is taken in; else the viewer takes them instead of
          // reading them back out of the File.
          if (!(isPdfFile(file) && openOnPreparedEngine(file, opened.arrayBuffer))) keepDocumentBytes(file, opened.arrayBuffer);
          console.log('[Desktop] Loaded file:', opened.fileName);
          return { path, file };
        }),
      );
      const unpaired = await Promise.all(
        loaded.map(async (entry) => (entry && !(await pairWithDrop(entry.path, entry.file, queuedAt)) ? entry : null)),
      );
      const ready = unpaired.filter((entry) => entry !== null);
      if (ready.length === 0 || stopped) return;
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
    const queuedAt = pairing.queuedNow();
    if (stopped) return;
    // Every pop empties the shell's queue, so paths are only ever added here.
    pending = pending.concat(paths);
    if (pending.length === 0) return;
    // The viewer's engine starts while the files are read: it takes longer than reading them.
    preparePdfiumEngine();
    const taken = pending;
    pending = [];
    await load(taken, queuedAt);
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
      stopWatching();
      pairing.dispose();
      unlisten?.();
      unlisten = null;
    },
  };
}
