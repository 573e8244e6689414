// A new file's page metadata and thumbnail are read with the rendering
// library on the page's thread; while the viewer's engine is opening a file
// the user is about to see, that reading waits until the file's first page
// is shown, so that the two do not share the page's thread. Once it is shown,
// such work waits for the viewer to stand still a moment: the pages the user
// moves to come first.

/** The longest a hold keeps the waiting work back (the viewer may never show the file). */
export const FIRST_PAGE_HOLD_MS = 10_000;

/** How long the viewer must stand still before work held back for it runs. */
export const VIEWER_STILL_MS = 1_000;

/** The longest work waits for the viewer to stand still. */
export const VIEWER_STILL_WAIT_MS = 10_000;

let movedAt = Number.NEGATIVE_INFINITY;

/** Says the user is moving through the viewer (it scrolled, or a first page just showed). */
export function viewerMoved(): void {
  movedAt = performance.now();
}

/**
 * Resolves once the viewer has stood still for VIEWER_STILL_MS (at once if it
 * has), or VIEWER_STILL_WAIT_MS after the call at the latest.
 */
export function whenViewerStill(): Promise<void> {
  const latest = performance.now() + VIEWER_STILL_WAIT_MS;
  return new Promise((resolve) => {
    const check = () => {
      const now = performance.now();
      const still = movedAt + VIEWER_STILL_MS;
      if (now >= still || now >= latest) resolve();
      else setTimeout(check, Math.min(still, latest) - now);
    };
    check();
  });
}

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
 * enough: the first page is shown, and the viewer counts as moved) or
 * FIRST_PAGE_HOLD_MS pass. Holds nothing while no viewer is on screen: no
 * first page is about to show.
 */
export function holdForFirstPage(): () => void {
  if (viewers === 0) return () => undefined;
  const hold = {};
  const drop = () => {
    holds.delete(hold);
    if (holds.size === 0) releaseWaiters();
  };
  const timer = setTimeout(drop, FIRST_PAGE_HOLD_MS);
  holds.set(hold, timer);
  return () => {
    if (holds.get(hold) !== timer) return;
    clearTimeout(timer);
    viewerMoved();
    drop();
  };
}

/**
 * Resolves once nothing is held (at once when nothing is) and the viewer
 * stands still (see whenViewerStill).
 */
export async function afterFirstPage(): Promise<void> {
  if (holds.size > 0) await new Promise<void>((resolve) => waiters.push(resolve));
  await whenViewerStill();
}
