import type { FileId, QuorvaneFileStub } from './types.ts';

function revoke(url: string | undefined): void {
  if (!url?.startsWith('blob:')) return;
  try {
    URL.revokeObjectURL(url);
  } catch {
    // already revoked
  }
}

/** Blob URLs to revoke and the delayed clean-ups of files. */
export class FileLifecycleManager {
  private readonly blobUrls = new Set<string>();
  private readonly timers = new Map<FileId, ReturnType<typeof setTimeout>>();
  private readonly generations = new Map<FileId, number>();

  trackBlobUrl(url: string): void {
    if (url.startsWith('blob:')) this.blobUrls.add(url);
  }

  /** Cancels the file's timer and revokes its URLs. */
  release(id: FileId, stub: QuorvaneFileStub | undefined): void {
    this.cancel(id);
    this.generations.delete(id);
    if (!stub) return;
    for (const url of [stub.thumbnailUrl, stub.blobUrl, ...(stub.processedFile?.pages.map((page) => page.thumbnail) ?? [])]) {
      if (url?.startsWith('blob:')) {
        revoke(url);
        this.blobUrls.delete(url);
      }
    }
  }

  cancel(id: FileId): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(id);
  }

  /** Runs `cleanup` after `delay` ms unless a later call for the same file comes first; a negative delay only cancels. */
  schedule(id: FileId, delay: number, cleanup: () => void): void {
    this.cancel(id);
    if (delay < 0) return;
    const generation = (this.generations.get(id) ?? 0) + 1;
    this.generations.set(id, generation);
    this.timers.set(
      id,
      setTimeout(() => {
        this.timers.delete(id);
        if (this.generations.get(id) === generation) cleanup();
      }, delay),
    );
  }

  releaseAll(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.generations.clear();
    for (const url of this.blobUrls) revoke(url);
    this.blobUrls.clear();
  }
}
