// Drops have one owner. In the program a file dropped on the window reaches
// both the page (a drop zone takes it, with its own target such as "insert
// after page 3") and the shell, which queues its path for the intake. The
// page's drop zone owns the file; the intake pairs each queued path with a
// file a page drop took within 2 s (same name and size, in either order) and
// only records that path on the dropped file's record.

export const PAIRING_WINDOW_MS = 2000;

export interface DroppedFile {
  name: string;
  size: number;
  lastModified: number;
}

interface TakenDrop {
  file: DroppedFile;
  at: number;
  paired: boolean;
}

interface Waiter {
  name: string;
  size: number;
  resolve: (file: DroppedFile | null) => void;
  timer: ReturnType<typeof setTimeout>;
}

export interface DropPairingOptions {
  now?: () => number;
}

export class DropPairing {
  private drops: TakenDrop[] = [];
  private waiters: Waiter[] = [];
  private lastDragAt = Number.NEGATIVE_INFINITY;
  private readonly now: () => number;

  constructor(options: DropPairingOptions = {}) {
    this.now = options.now ?? (() => Date.now());
  }

  /** The time to give `pair` for a path taken from the shell's queue now. */
  queuedNow(): number {
    return this.now();
  }

  /** A file drag moves over the page: its drop may still come after the shell queued the paths. */
  noteDragOver(): void {
    this.lastDragAt = this.now();
  }

  /** A drop ended; `taken` when a drop zone of the page took its files. */
  noteDrop(files: readonly DroppedFile[], taken: boolean): void {
    this.lastDragAt = Number.NEGATIVE_INFINITY;
    const at = this.now();
    for (const file of files) {
      const waiter = this.waiters.find((entry) => entry.name === file.name && entry.size === file.size);
      if (waiter) {
        this.settle(waiter, taken ? file : null);
        continue;
      }
      if (taken) this.drops.push({ file, at, paired: false });
    }
    // Files of a drop no zone took open from the queue at once.
    if (!taken) for (const waiter of [...this.waiters]) this.settle(waiter, null);
  }

  private settle(waiter: Waiter, file: DroppedFile | null): void {
    clearTimeout(waiter.timer);
    this.waiters = this.waiters.filter((entry) => entry !== waiter);
    waiter.resolve(file);
  }

  /**
   * The page drop a file queued at `queuedAt` (by name and size) belongs to,
   * or null when it belongs to none and opens as usual: a drop within 2 s of
   * the queueing, either side. Waits for a drop still to come only while a
   * drag is over the page or was there in the 2 s before.
   */
  pair(name: string, size: number, queuedAt = this.now()): Promise<DroppedFile | null> {
    const now = this.now();
    this.drops = this.drops.filter((drop) => !drop.paired && drop.at >= now - 2 * PAIRING_WINDOW_MS);
    const drop = this.drops.find(
      (entry) => entry.file.name === name && entry.file.size === size && Math.abs(entry.at - queuedAt) <= PAIRING_WINDOW_MS,
    );
    if (drop) {
      drop.paired = true;
      return Promise.resolve(drop.file);
    }
    const waitFor = queuedAt + PAIRING_WINDOW_MS - now;
    if (waitFor < 0 || queuedAt - this.lastDragAt > PAIRING_WINDOW_MS) return Promise.resolve(null);
    return new Promise((resolve) => {
      const waiter: Waiter = {
        name,
        size,
        resolve,
        timer: setTimeout(() => this.settle(waiter, null), waitFor),
      };
      this.waiters.push(waiter);
    });
  }

  dispose(): void {
    for (const waiter of [...this.waiters]) this.settle(waiter, null);
    this.drops = [];
  }
}

function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

/**
 * Watches the window's file drags and drops for the pairing. A drop counts as
 * taken when a drop zone prevented its default action (react-dropzone and the
 * page's own drop handlers do); the decision is read once the drop's dispatch
 * has finished.
 */
export function watchWindowDrops(pairing: DropPairing, target: Window = window): () => void {
  const onDragOver = (event: DragEvent) => {
    if (hasFiles(event)) pairing.noteDragOver();
  };
  const onDrop = (event: DragEvent) => {
    const files = Array.from(event.dataTransfer?.files ?? []).map((file) => ({
      name: file.name,
      size: file.size,
      lastModified: file.lastModified,
    }));
    if (files.length === 0) return;
    setTimeout(() => pairing.noteDrop(files, event.defaultPrevented), 0);
  };
  target.addEventListener('dragenter', onDragOver, true);
  target.addEventListener('dragover', onDragOver, true);
  target.addEventListener('drop', onDrop, true);
  return () => {
    target.removeEventListener('dragenter', onDragOver, true);
    target.removeEventListener('dragover', onDragOver, true);
    target.removeEventListener('drop', onDrop, true);
  };
}
