import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterFirstPage, FIRST_PAGE_HOLD_MS, holdForFirstPage, showViewer } from './firstPageGate.ts';

describe('the first page gate', () => {
  afterEach(() => vi.useRealTimers());

  it('lets work through at once when nothing holds it, else once every hold is released (once each) or has run out', async () => {
    vi.useFakeTimers();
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
    // The second hold is never released: it runs out.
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
    await afterFirstPage().then(() => passed.push('free'));
    expect(passed).toEqual(['held', 'free']);
  });
});
