import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { translate } from '../../../lib/i18n/translate.ts';
import { backendService, type BackendStatus, type ShellBackendService } from './backendService.ts';

export interface BackendHealthState {
  status: BackendStatus;
  isHealthy: boolean;
  message: string | null;
  error: string | null;
}

export type HealthListener = (state: BackendHealthState) => void;

export const VISIBLE_INTERVAL_MS = 5000;
export const HIDDEN_INTERVAL_MS = 60000;

/** Polls the server's health while anything listens: often when the page is visible, rarely when hidden. */
export class BackendHealthMonitor {
  private state: BackendHealthState;
  private readonly listeners = new Set<HealthListener>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private interval: number;
  private readonly backend: Pick<ShellBackendService, 'getBackendStatus' | 'subscribeToStatus' | 'checkBackendHealth'>;

  constructor(
    backend: Pick<ShellBackendService, 'getBackendStatus' | 'subscribeToStatus' | 'checkBackendHealth'> = backendService,
    doc: Document | null = typeof document === 'undefined' ? null : document,
  ) {
    this.backend = backend;
    const status = backend.getBackendStatus();
    this.state = { status, isHealthy: status === 'healthy', message: null, error: null };
    backend.subscribeToStatus((next) => {
      const healthy = next === 'healthy';
      this.update({
        status: next,
        isHealthy: healthy,
        error: healthy ? null : this.state.error,
        message: healthy ? translate('backendHealth.online') : (this.state.message ?? translate('backendHealth.offline')),
      });
    });
    const visible = () => !doc || doc.visibilityState !== 'hidden';
    this.interval = visible() ? VISIBLE_INTERVAL_MS : HIDDEN_INTERVAL_MS;
    doc?.addEventListener('visibilitychange', () => {
      const interval = visible() ? VISIBLE_INTERVAL_MS : HIDDEN_INTERVAL_MS;
      if (interval === this.interval) return;
      this.interval = interval;
      if (this.timer !== null) this.startTimer();
    });
  }

  getState(): BackendHealthState {
    return this.state;
  }

  subscribe(listener: HealthListener): () => void {
    this.listeners.add(listener);
    listener(this.state);
    if (this.listeners.size === 1) {
      void this.checkHealth();
      this.startTimer();
    }
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) this.stopTimer();
    };
  }

  /** One poll now. */
  async checkHealth(): Promise<boolean> {
    try {
      const healthy = await this.backend.checkBackendHealth();
      const offline = translate('backendHealth.offline');
      this.update(
        healthy
          ? { status: 'healthy', isHealthy: true, message: translate('backendHealth.online'), error: null }
          : { status: 'unhealthy', isHealthy: false, message: offline, error: offline },
      );
      return healthy;
    } catch (error) {
      console.error('[BackendHealthMonitor] Health check failed:', errorMessage(error));
      this.update({
        status: 'unhealthy',
        isHealthy: false,
        message: translate('backendHealth.unavailable'),
        error: translate('backendHealth.offline'),
      });
      return false;
    }
  }

  private update(next: BackendHealthState): void {
    const changed =
      next.status !== this.state.status || next.error !== this.state.error || next.message !== this.state.message;
    this.state = next;
    if (!changed) return;
    for (const listener of Array.from(this.listeners)) listener(next);
  }

  private startTimer(): void {
    this.stopTimer();
    this.timer = setInterval(() => void this.checkHealth(), this.interval);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}

export const backendHealthMonitor = new BackendHealthMonitor();
