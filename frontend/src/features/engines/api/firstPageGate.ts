// A new file's page metadata and thumbnail are read with the rendering
// library on the page's thread; while the viewer's engine is opening a file
// the user is about to see, that reading waits until the file's first page
// is shown, so that the two do not share the page's thread.

/** The longest a hold keeps the waiting work back (the viewer may never show the file). */
export const FIRST_PAGE_HOLD_MS = 10_000;

const holds = new Set<object>();
let waiters: Array<() => void> = [];
let viewers = 0;

/** Says the viewer is on screen, until the returned function is called. */
export function showViewer(): () => void {
  viewers += 1;
  let hidden = false;
  return () => {
    if (hidden) return;
    hidden = true;
    viewers -= 1;
  };
}

/**
 * Holds back `afterFirstPage` until the returned release is called (once is
 * enough) or FIRST_PAGE_HOLD_MS pass. Holds nothing while no viewer is on
 * screen: no first page is about to show.
 */
export function holdForFirstPage(): () => void {
  if (viewers === 0) return () => undefined;
  const hold = {};
  holds.add(hold);
  const release = () => {
    clearTimeout(timer);
    if (!holds.delete(hold) || holds.size > 0) return;
    const released = waiters;
    waiters = [];
    for (const resolve of released) resolve();
  };
  const timer = setTimeout(release, FIRST_PAGE_HOLD_MS);
  return release;
}

/** Resolves at once when nothing is held, else once every hold is released. */
export function afterFirstPage(): Promise<void> {
  if (holds.size === 0) return Promise.resolve();
  return new Promise((resolve) => waiters.push(resolve));
}
