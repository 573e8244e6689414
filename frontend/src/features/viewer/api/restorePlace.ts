// Going back to the page and rotation shown before an apply reloaded the
// document: 150 ms after the page count changes, scroll there at once, check
// 50 ms later, and try again every 100 ms, ten attempts at most.

import type { QuarterTurns } from './bridgeTypes.ts';
import type { RememberedPlace } from './applyChanges.ts';

export interface PlaceOps {
  getCurrentPage(): number;
  getTotalPages(): number;
  scrollToPage(page: number): void;
  getRotation(): QuarterTurns;
  setRotation(rotation: QuarterTurns): void;
}

export const RESTORE_DELAY_MS = 150;
export const RESTORE_CHECK_MS = 50;
export const RESTORE_RETRY_MS = 100;
export const RESTORE_ATTEMPTS = 10;

export class PlaceRestorer {
  private place: Pick<RememberedPlace, 'page' | 'rotation'> | null = null;
  private lastTotal: number | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  remember(place: Pick<RememberedPlace, 'page' | 'rotation'>): void {
    this.cancel();
    this.place = { page: place.page, rotation: place.rotation };
    this.lastTotal = null;
  }

  get pending(): boolean {
    return this.place !== null;
  }

  cancel(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.place = null;
  }

  /** Told every page count the scroll channel reports. */
  onPageCount(total: number, ops: PlaceOps): void {
    if (!this.place || total === this.lastTotal) return;
    this.lastTotal = total;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.attempt(1, ops), RESTORE_DELAY_MS);
  }

  private attempt(attempt: number, ops: PlaceOps): void {
    const place = this.place;
    if (!place) return;
    const total = ops.getTotalPages();
    const target = place.page !== null && total > 0 ? Math.min(place.page, total) : null;
    if (target !== null) ops.scrollToPage(target);
    if (ops.getRotation() !== place.rotation) ops.setRotation(place.rotation);
    this.timer = setTimeout(() => {
      const pageDone = place.page === null || (target !== null && ops.getCurrentPage() === target);
      const rotationDone = ops.getRotation() === place.rotation;
      if ((pageDone && rotationDone) || attempt >= RESTORE_ATTEMPTS) {
        this.place = null;
        return;
      }
      this.timer = setTimeout(() => this.attempt(attempt + 1, ops), RESTORE_RETRY_MS - RESTORE_CHECK_MS);
    }, RESTORE_CHECK_MS);
  }
}
