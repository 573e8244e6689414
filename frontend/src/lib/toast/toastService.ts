export type AlertType = 'success' | 'error' | 'warning' | 'neutral';
export type ToastLocation = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right' | 'bottom-center';

export interface ToastOptions {
  id?: string;
  alertType?: AlertType;
  title?: string;
  body?: string;
  expandable?: boolean;
  isPersistentPopup?: boolean;
  location?: ToastLocation;
  durationMs?: number;
  buttonText?: string;
  buttonCallback?: () => void;
  /** 0..1 or 0..100; kept as a percentage. */
  progressBarPercentage?: number;
}

export interface Toast {
  id: string;
  alertType: AlertType;
  title: string;
  body: string;
  expandable: boolean;
  isExpanded: boolean;
  isPersistentPopup: boolean;
  location: ToastLocation;
  durationMs: number;
  buttonText?: string;
  buttonCallback?: () => void;
  progressBarPercentage?: number;
  count: number;
}

type Listener = (toasts: readonly Toast[]) => void;

function percentage(value: number | undefined): number | undefined {
  if (value === undefined) return undefined;
  return value <= 1 ? value * 100 : Math.min(value, 100);
}

let nextId = 1;

/** The page's alert toasts. */
export class ToastService {
  private toasts: Toast[] = [];
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly listeners = new Set<Listener>();

  getToasts(): readonly Toast[] {
    return this.toasts;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private publish(next: Toast[]): void {
    this.toasts = next;
    for (const listener of Array.from(this.listeners)) listener(next);
  }

  private schedule(toast: Toast): void {
    const timer = this.timers.get(toast.id);
    if (timer) clearTimeout(timer);
    this.timers.delete(toast.id);
    if (!toast.isPersistentPopup) {
      this.timers.set(toast.id, setTimeout(() => this.dismiss(toast.id), toast.durationMs));
    }
  }

  show(options: ToastOptions): string {
    const alertType = options.alertType ?? 'neutral';
    const title = options.title ?? '';
    const body = options.body ?? '';
    if (options.id === undefined) {
      const same = this.toasts.find((t) => t.alertType === alertType && t.title === title && t.body === body);
      if (same) {
        const raised = { ...same, count: same.count + 1 };
        this.publish(this.toasts.map((t) => (t.id === same.id ? raised : t)));
        this.schedule(raised);
        return same.id;
      }
    }
    const id = options.id ?? `toast-${nextId++}`;
    const toast: Toast = {
      id,
      alertType,
      title,
      body,
      expandable: options.expandable ?? false,
      // Errors open expanded; a toast with a button never collapses.
      isExpanded: alertType === 'error' || options.buttonText !== undefined,
      isPersistentPopup: options.isPersistentPopup ?? false,
      location: options.location ?? 'bottom-right',
      durationMs: options.durationMs ?? 6000,
      buttonText: options.buttonText,
      buttonCallback: options.buttonCallback,
      progressBarPercentage: percentage(options.progressBarPercentage),
      count: 1,
    };
    this.publish([...this.toasts.filter((t) => t.id !== id), toast]);
    this.schedule(toast);
    return id;
  }

  update(id: string, options: ToastOptions): void {
    const current = this.toasts.find((t) => t.id === id);
    if (!current) return;
    const { progressBarPercentage, id: _ignored, ...rest } = options;
    const updated: Toast = { ...current, ...rest };
    if (progressBarPercentage !== undefined) updated.progressBarPercentage = percentage(progressBarPercentage);
    this.publish(this.toasts.map((t) => (t.id === id ? updated : t)));
    if (options.durationMs !== undefined || options.isPersistentPopup !== undefined) this.schedule(updated);
  }

  updateProgress(id: string, progress: number): void {
    this.update(id, { progressBarPercentage: progress });
  }

  toggleExpanded(id: string): void {
    const current = this.toasts.find((t) => t.id === id);
    if (!current || current.buttonText !== undefined) return;
    this.publish(this.toasts.map((t) => (t.id === id ? { ...t, isExpanded: !t.isExpanded } : t)));
  }

  dismiss(id: string): void {
    const timer = this.timers.get(id);
    if (timer) clearTimeout(timer);
    this.timers.delete(id);
    if (this.toasts.some((t) => t.id === id)) this.publish(this.toasts.filter((t) => t.id !== id));
  }

  dismissAll(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.publish([]);
  }
}

export const toastService = new ToastService();
export const showToast = (options: ToastOptions) => toastService.show(options);

// "toast:toggle" with detail {id} expands or collapses one toast.
if (typeof window !== 'undefined') {
  window.addEventListener('toast:toggle', (event) => {
    const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
    if (typeof id === 'string') toastService.toggleExpanded(id);
  });
}
