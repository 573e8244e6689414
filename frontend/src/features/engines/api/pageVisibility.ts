// Whether the page is hidden, and news of changes: the idle clean-ups of the
// document pool and the thumbnail service run only while it is.

export interface PageVisibility {
  isHidden(): boolean;
  /** Calls `listener` on every change; answers the function that stops it. */
  subscribe(listener: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  isHidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  subscribe(listener) {
    if (typeof document === 'undefined') return () => {};
    document.addEventListener('visibilitychange', listener);
    return () => document.removeEventListener('visibilitychange', listener);
  },
};

/**
 * Runs `cleanup` once the page has stayed hidden for `delayMs`; showing the
 * page again before then cancels it. Answers the function that stops watching.
 */
export function whileHidden(visibility: PageVisibility, delayMs: number, cleanup: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const onChange = () => {
    if (!visibility.isHidden()) {
      cancel();
      return;
    }
    timer ??= setTimeout(() => {
      timer = null;
      cleanup();
    }, delayMs);
  };
  const unsubscribe = visibility.subscribe(onChange);
  if (visibility.isHidden()) onChange();
  return () => {
    cancel();
    unsubscribe();
  };
}
