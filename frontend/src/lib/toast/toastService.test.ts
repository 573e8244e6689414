import { afterEach, describe, expect, it, vi } from 'vitest';
import { ToastService, toastService } from './toastService.ts';

afterEach(() => {
  vi.useRealTimers();
  toastService.dismissAll();
});

describe('toasts', () => {
  it('raises the count of an equal toast without an id instead of showing it twice', () => {
    const toasts = new ToastService();
    const a = toasts.show({ alertType: 'error', title: 'Request error', body: 'Bad' });
    const b = toasts.show({ alertType: 'error', title: 'Request error', body: 'Bad' });
    toasts.show({ alertType: 'warning', title: 'Request error', body: 'Bad' });
    expect(b).toBe(a);
    expect(toasts.getToasts().map((t) => [t.alertType, t.count])).toEqual([['error', 2], ['warning', 1]]);
  });

  it.each([
    [{ alertType: 'error' as const }, true],
    [{ alertType: 'success' as const }, false],
    [{ buttonText: 'Retry', buttonCallback: () => {} }, true],
  ])('%o opens expanded: %s', (options, expanded) => {
    const toasts = new ToastService();
    toasts.show(options);
    expect(toasts.getToasts()[0]!.isExpanded).toBe(expanded);
  });

  it('disappears after its duration unless persistent', () => {
    vi.useFakeTimers();
    const toasts = new ToastService();
    toasts.show({ title: 'short', durationMs: 1000 });
    toasts.show({ title: 'default' });
    toasts.show({ title: 'stays', isPersistentPopup: true });
    vi.advanceTimersByTime(1000);
    expect(toasts.getToasts().map((t) => t.title)).toEqual(['default', 'stays']);
    vi.advanceTimersByTime(5000);
    expect(toasts.getToasts().map((t) => t.title)).toEqual(['stays']);
  });

  it.each([
    [0.25, 25],
    [40, 40],
    [1, 100],
  ])('keeps progress %d as %d %%', (given, kept) => {
    const toasts = new ToastService();
    const id = toasts.show({ id: 'upload', isPersistentPopup: true });
    toasts.updateProgress(id, given);
    expect(toasts.getToasts()[0]!.progressBarPercentage).toBe(kept);
  });

  it('toggles a toast named by a "toast:toggle" event; one with a button stays open', () => {
    const plain = toastService.show({ id: 'plain', title: 'x' });
    toastService.show({ id: 'button', buttonText: 'Go', buttonCallback: () => {} });
    for (const id of [plain, 'button']) window.dispatchEvent(new CustomEvent('toast:toggle', { detail: { id } }));
    expect(toastService.getToasts().map((t) => t.isExpanded)).toEqual([true, true]);
  });
});
