import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  afterFirstPage,
  FIRST_PAGE_HOLD_MS,
  holdForFirstPage,
  showViewer,
  VIEWER_STILL_MS,
  VIEWER_STILL_WAIT_MS,
  viewerMoved,
  whenViewerStill,
} from './firstPageGate.ts';

describe('the first page gate', () => {
  afterEach(() => vi.useRealTimers());

  it('lets work through at once when nothing holds it, else once every hold is released (once each) or has run out', async () => {
    vi.useFakeTimers();
    // The viewer has stood still for long.
    await vi.advanceTimersByTimeAsync(VIEWER_STILL_WAIT_MS);
    const through: string[] = [];
    await afterFirstPage().then(() => through.push('free'));
    const hide = showViewer();
    const first = holdForFirstPage();
    const second = holdForFirstPage();
    void afterFirstPage().then(() => through.push('held'));
    first();
    first();
    await vi.advanceTimersByTimeAsync(0);
    expect(through).toEqual(['free']);
    // The second hold is never released: it runs out; the first page shown
    // (the first hold's release) had the viewer move long before.
    await vi.advanceTimersByTimeAsync(FIRST_PAGE_HOLD_MS);
    expect(through).toEqual(['free', 'held']);
    second();
    await afterFirstPage().then(() => through.push('free again'));
    expect(through).toEqual(['free', 'held', 'free again']);
    hide();
  });

  it('holds nothing while no viewer is on screen, and lets everything through once the last viewer goes', async () => {
    showViewer()();
    holdForFirstPage();
    let through = false;
    await afterFirstPage().then(() => (through = true));
    expect(through).toBe(true);

    const hideOne = showViewer();
    const hideOther = showViewer();
    holdForFirstPage();
    const passed: string[] = [];
    void afterFirstPage().then(() => passed.push('held'));
    hideOne();
    await Promise.resolve();
    expect(passed).toEqual([]);
    hideOther();
    await Promise.all([afterFirstPage().then(() => passed.push('free')), vi.waitFor(() => expect(passed).toContain('held'))]);
    expect(passed).toHaveLength(2);
  });

  it('lets held work through once the first page is shown and the viewer then stands still, or has moved on too long', async () => {
    vi.useFakeTimers();
    await vi.advanceTimersByTimeAsync(VIEWER_STILL_WAIT_MS);
    const hide = showViewer();
    const release = holdForFirstPage();
    const passed: number[] = [];
    const start = performance.now();
    void afterFirstPage().then(() => passed.push(performance.now() - start));
    // The first page shows: the user starts looking at it.
    release();
    await vi.advanceTimersByTimeAsync(VIEWER_STILL_MS - 1);
    expect(passed).toEqual([]);
    // Moving on keeps it waiting for a still moment.
    viewerMoved();
    await vi.advanceTimersByTimeAsync(VIEWER_STILL_MS - 1);
    expect(passed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(passed).toEqual([2 * VIEWER_STILL_MS - 1]);

    // A viewer that never stands still holds work back no longer than the longest wait.
    viewerMoved();
    const waited = whenViewerStill().then(() => performance.now() - start);
    const moving = setInterval(viewerMoved, VIEWER_STILL_MS / 2);
    const at = performance.now() - start;
    await vi.advanceTimersByTimeAsync(VIEWER_STILL_WAIT_MS);
    clearInterval(moving);
    expect(await waited).toBe(at + VIEWER_STILL_WAIT_MS);
    hide();
  });
});
