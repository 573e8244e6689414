// Pictures of page cards: only cards that are shown ask, a few requests at a
// time, answered from the page-picture cache or the thumbnail service.

export interface ThumbnailSource {
  getThumbnailFromCache(pageId: string): string | null;
  requestThumbnail(pageId: string, file: File, pageNumber: number): Promise<string | null>;
}

export interface ThumbnailWant {
  pageId: string;
  file: File;
  /** The page's number in its file. */
  pageNumber: number;
}

/** Requests at a time: one until 8 pages have pictures, then by document size. */
export function thumbnailConcurrency(loaded: number, totalPages: number): number {
  if (loaded < 8) return 1;
  if (totalPages < 20) return 3;
  if (totalPages < 50) return 5;
  return 8;
}

export class PageThumbnailLoader {
  private readonly pictures = new Map<string, string>();
  private readonly failed = new Set<string>();
  private readonly inFlight = new Set<string>();
  private queue: ThumbnailWant[] = [];
  private totalPages = 0;
  private generation = 0;
  private readonly listeners = new Set<() => void>();
  private version = 0;

  constructor(private readonly source: ThumbnailSource) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Changes whenever a picture arrives. */
  getVersion = (): number => this.version;

  get(pageId: string): string | null {
    return this.pictures.get(pageId) ?? null;
  }

  setTotalPages(total: number): void {
    this.totalPages = total;
    this.pump();
  }

  /** The pages whose cards are shown, most wanted first; earlier wishes not repeated are dropped. */
  want(pages: readonly ThumbnailWant[]): void {
    const next: ThumbnailWant[] = [];
    let added = false;
    for (const page of pages) {
      if (this.pictures.has(page.pageId) || this.inFlight.has(page.pageId) || this.failed.has(page.pageId)) continue;
      const cached = this.source.getThumbnailFromCache(page.pageId);
      if (cached !== null) {
        this.pictures.set(page.pageId, cached);
        added = true;
        continue;
      }
      next.push(page);
    }
    this.queue = next;
    if (added) this.changed();
    this.pump();
  }

  /** Forgets everything (a new document); requests under way are ignored when they end. */
  reset(): void {
    this.generation += 1;
    this.pictures.clear();
    this.failed.clear();
    this.inFlight.clear();
    this.queue = [];
    this.changed();
  }

  private changed(): void {
    this.version += 1;
    for (const listener of Array.from(this.listeners)) listener();
  }

  private pump(): void {
    while (this.queue.length > 0 && this.inFlight.size < thumbnailConcurrency(this.pictures.size, this.totalPages)) {
      const next = this.queue.shift()!;
      this.start(next);
    }
  }

  private start(page: ThumbnailWant): void {
    const generation = this.generation;
    this.inFlight.add(page.pageId);
    this.source
      .requestThumbnail(page.pageId, page.file, page.pageNumber)
      .then(
        (picture) => {
          if (generation !== this.generation) return;
          // No picture (a cancelled request): asked again when the card is next shown.
          if (picture) this.pictures.set(page.pageId, picture);
        },
        (error: unknown) => {
          if (generation !== this.generation) return;
          console.error('[Thumbnail Loading] Error:', error instanceof Error ? error.message : String(error));
          this.failed.add(page.pageId);
        },
      )
      .finally(() => {
        if (generation !== this.generation) return;
        this.inFlight.delete(page.pageId);
        this.changed();
        this.pump();
      });
  }
}
