// Undo and redo wait for the document to settle. The framework writes each
// change into the document in the background and, when it finishes, marks
// every change it picked up as written, including an undo or redo that
// landed meanwhile, which then never reaches the file. Steps queued here run
// in order, each only once no change is waiting to be written.

export interface SettleSource {
  hasPendingChanges(): boolean;
  /** Calls back on every state change; returns the unsubscribe. */
  onChange(listener: () => void): () => void;
}

export class SettledSteps {
  private readonly queue: (() => void)[] = [];
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly source: SettleSource) {}

  run(step: () => void): void {
    this.queue.push(step);
    if (!this.unsubscribe) this.flush();
  }

  /** Drops waiting steps (the document went away). */
  dispose(): void {
    this.queue.length = 0;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private flush(): void {
    while (this.queue.length > 0) {
      if (this.source.hasPendingChanges()) {
        if (!this.unsubscribe) {
          this.unsubscribe = this.source.onChange(() => {
            if (this.source.hasPendingChanges()) return;
            this.unsubscribe?.();
            this.unsubscribe = null;
            this.flush();
          });
        }
        return;
      }
      this.queue.shift()?.();
    }
  }
}
