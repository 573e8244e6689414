// A new file's page metadata and thumbnail are read with the rendering
// library on the page's thread; while the viewer's engine is opening a file
// the user is about to see, that reading waits until the file's first page
// is shown, so that the two do not share the page's thread.

/** The longest a hold keeps the waiting work back (the viewer may never show the file). */
export const FIRST_PAGE_HOLD_MS = 10_000;

const holds = new Map<object, ReturnType<typeof setTimeout>>();
let waiters: Array<() => void> = [];
let viewers = 0;

function releaseWaiters(): void {
  const released = waiters;
  waiters = [];
  for (const resolve of released) resolve();
}

/**
 * Says the viewer is on screen, or is the view that will show the next file
 * taken in, until the returned function is called. Once no viewer is left,
 * nothing is held any more: no first page is about to show.
 */
export function showViewer(): () => void {
  viewers += 1;
  let hidden = false;
  return () => {
    if (hidden) return;
    hidden = true;
    viewers -= 1;
    if (viewers > 0) return;
    for (const timer of holds.values()) clearTimeout(timer);
    holds.clear();
    releaseWaiters();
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
  const release = () => {
    const timer = holds.get(hold);
    if (timer === undefined) return;
    clearTimeout(timer);
    holds.delete(hold);
    if (holds.size === 0) releaseWaiters();
  };
  holds.set(hold, setTimeout(release, FIRST_PAGE_HOLD_MS));
  return release;
}

/** Resolves at once when nothing is held, else once every hold is released. */
export function afterFirstPage(): Promise<void> {
  if (holds.size === 0) return Promise.resolve();
  return new Promise((resolve) => waiters.push(resolve));
}
