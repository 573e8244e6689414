// The guided tour's open flag, shared between the onboarding component (which
// opens it) and the tour inside the workbench (which shows it and ends it).
// Each change is announced as the window event "quorvane:tour-state".

export const TOUR_STATE_EVENT = 'quorvane:tour-state';

type Listener = () => void;

export class TourStore {
  private open = false;
  private onEnd: (() => void) | null = null;
  private readonly listeners = new Set<Listener>();

  isOpen = (): boolean => this.open;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Opens the tour; `onEnd` runs once when it ends. */
  start(onEnd?: () => void): void {
    this.onEnd = onEnd ?? null;
    this.set(true);
  }

  /** Ends the tour (finished or closed). */
  end(): void {
    if (!this.open) return;
    const onEnd = this.onEnd;
    this.onEnd = null;
    this.set(false);
    onEnd?.();
  }

  private set(open: boolean): void {
    if (this.open === open) return;
    this.open = open;
    window.dispatchEvent(new CustomEvent(TOUR_STATE_EVENT, { detail: { isOpen: open } }));
    for (const listener of [...this.listeners]) listener();
  }
}

export const tourStore = new TourStore();
