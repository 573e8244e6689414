// Bookmark and attachment lists by document: cached for the open files of
// the workbench, fetched with retries while the framework has not yet opened
// the document, and dropped once their document is neither shown nor open.

export type SidebarStatus = 'idle' | 'loading' | 'success' | 'error';

export interface SidebarEntry<T> {
  status: SidebarStatus;
  items: T[] | null;
  error: string | null;
  lastFetched: number | null;
}

/** Listens to one cache; the provider's caches outlive any document host. */
export class SidebarCache<T> {
  private readonly entries = new Map<string, SidebarEntry<T>>();
  private readonly listeners = new Set<() => void>();

  get(key: string): SidebarEntry<T> | undefined {
    return this.entries.get(key);
  }

  set(key: string, entry: SidebarEntry<T>): void {
    this.entries.set(key, entry);
    this.notify();
  }

  delete(key: string): void {
    if (this.entries.delete(key)) this.notify();
  }

  keys(): string[] {
    return Array.from(this.entries.keys());
  }

  /** Drops every entry whose key is neither the current document's nor a preload key. */
  prune(currentKey: string | null, preloadKeys: readonly string[]): void {
    const keep = new Set(preloadKeys);
    if (currentKey) keep.add(currentKey);
    let changed = false;
    for (const key of Array.from(this.entries.keys())) {
      if (!keep.has(key)) {
        this.entries.delete(key);
        changed = true;
      }
    }
    if (changed) this.notify();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(): void {
    for (const listener of Array.from(this.listeners)) listener();
  }
}

export class SidebarCaches {
  readonly bookmarks = new SidebarCache<import('@embedpdf/models').PdfBookmarkObject>();
  readonly attachments = new SidebarCache<import('@embedpdf/models').PdfAttachmentObject>();
}

export const SIDEBAR_FETCH_ATTEMPTS = 10;
export const SIDEBAR_RETRY_DELAY_MS = 50;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string') return error.message;
  return '';
}

/** The framework answers "document not open" (in some wording) while it is still opening it. */
export function isDocumentNotOpenError(error: unknown): boolean {
  const message = messageOf(error).toLowerCase();
  return message.includes('document') && message.includes('not') && message.includes('open');
}

export interface FetchListOptions<T> {
  cache: SidebarCache<T>;
  key: string;
  fetch: () => Promise<T[]>;
  /** Told of the outcome only while the key is still the shown document's. */
  isCurrent: () => boolean;
  onSuccess: (items: T[]) => void;
  onError: (items: T[] | null, message: string) => void;
  fallbackMessage: string;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Fetches a list into the cache: marks the entry loading (keeping any earlier
 * list), tries up to ten times while the error says the document is not open
 * yet, then stores success or failure. A fetch whose key is no longer current
 * only updates the cache.
 */
export async function fetchSidebarList<T>(options: FetchListOptions<T>): Promise<void> {
  const { cache, key, fetch, isCurrent, onSuccess, onError, fallbackMessage } = options;
  const now = options.now ?? Date.now;
  const sleep = options.sleep ?? defaultSleep;
  const earlier = cache.get(key)?.items ?? null;
  cache.set(key, { status: 'loading', items: earlier, error: null, lastFetched: cache.get(key)?.lastFetched ?? null });
  let lastError: unknown = null;
  for (let attempt = 1; attempt <= SIDEBAR_FETCH_ATTEMPTS; attempt += 1) {
    try {
      const items = await fetch();
      cache.set(key, { status: 'success', items, error: null, lastFetched: now() });
      if (isCurrent()) onSuccess(items);
      return;
    } catch (error) {
      lastError = error;
      if (!isDocumentNotOpenError(error) || attempt === SIDEBAR_FETCH_ATTEMPTS) break;
      await sleep(SIDEBAR_RETRY_DELAY_MS);
    }
  }
  const message = messageOf(lastError) || fallbackMessage;
  cache.set(key, { status: 'error', items: earlier, error: message, lastFetched: null });
  if (isCurrent()) onError(earlier, message);
}

/** Races a list call against a time limit (the attachment list's 10 seconds). */
export function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(messageOf(error)));
      },
    );
  });
}
