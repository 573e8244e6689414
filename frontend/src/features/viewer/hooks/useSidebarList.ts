import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { fetchSidebarList, type SidebarCache, type SidebarEntry } from '../api/sidebarCache.ts';

export const SUPPORT_POLL_MS = 250;

interface Options<T> {
  cache: SidebarCache<T>;
  /** The shown document's cache key (null without a document). */
  cacheKey: string | null;
  /** The ids of all workbench files: their entries are kept. */
  preloadKeys: readonly string[];
  hasSupport: () => boolean;
  fetch: () => Promise<T[] | null>;
  /** Pushes a list (or an error) into the bridge's state. */
  push: (items: T[] | null, error: string | null) => void;
  fallbackMessage: string;
}

export interface SidebarList<T> {
  supported: boolean;
  entry: SidebarEntry<T> | undefined;
  retry: () => void;
}

/** A sidebar's list: support checked every 250 ms until present, cached per document, fetched with retries. */
export function useSidebarList<T>({ cache, cacheKey, preloadKeys, hasSupport, fetch, push, fallbackMessage }: Options<T>): SidebarList<T> {
  // The bridge comes and goes with the document: checked every 250 ms.
  const [supported, setSupported] = useState(hasSupport);
  useEffect(() => {
    const timer = setInterval(() => setSupported(hasSupport()), SUPPORT_POLL_MS);
    return () => clearInterval(timer);
  }, [hasSupport]);

  const entry = useSyncExternalStore(
    useCallback((listener: () => void) => cache.subscribe(listener), [cache]),
    () => (cacheKey ? cache.get(cacheKey) : undefined),
  );

  const latest = useRef({ fetch, push, cacheKey });
  latest.current = { fetch, push, cacheKey };

  // Entries of documents neither shown nor open go.
  const preload = preloadKeys.join('\u0000');
  useEffect(() => {
    cache.prune(cacheKey, preload === '' ? [] : preload.split('\u0000'));
  }, [cache, cacheKey, preload]);

  // A new document shows its cached entry at once (or a cleared state).
  useEffect(() => {
    if (!cacheKey) return;
    const cached = cache.get(cacheKey);
    if (cached?.status === 'success') latest.current.push(cached.items, null);
    else if (cached?.status === 'error') latest.current.push(cached.items, cached.error);
    else latest.current.push(null, null);
  }, [cache, cacheKey, supported]);

  const start = useCallback(() => {
    const key = latest.current.cacheKey;
    if (!key) return;
    void fetchSidebarList<T>({
      cache,
      key,
      fetch: async () => {
        const items = await latest.current.fetch();
        if (items === null) throw new Error('document not open');
        return items;
      },
      isCurrent: () => latest.current.cacheKey === key,
      onSuccess: (items) => latest.current.push(items, null),
      onError: (items, message) => latest.current.push(items, message),
      fallbackMessage,
    });
  }, [cache, fallbackMessage]);

  useEffect(() => {
    if (!supported || !cacheKey) return;
    const status = cache.get(cacheKey)?.status;
    if (status === 'loading' || status === 'success' || status === 'error') return;
    start();
  }, [supported, cacheKey, cache, start]);

  const retry = useCallback(() => {
    const key = latest.current.cacheKey;
    if (!key) return;
    cache.delete(key);
    start();
  }, [cache, start]);

  return { supported, entry, retry };
}
