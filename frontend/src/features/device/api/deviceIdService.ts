// The device id the web UI sends as "X-Device-Id": the machine-bound id from
// the shell, or a random id kept in local storage when the shell has none.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellCommands } from '../../../lib/bridge/shellCommands.ts';

export const DEVICE_ID_FALLBACK_KEY = 'quorvane_device_id_fallback';

function randomFallbackId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `fallback-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** The stored fallback id, created on first use; unstored when local storage cannot be used. */
function fallbackId(): string {
  try {
    const stored = localStorage.getItem(DEVICE_ID_FALLBACK_KEY);
    if (stored) return stored;
    const created = randomFallbackId();
    localStorage.setItem(DEVICE_ID_FALLBACK_KEY, created);
    return created;
  } catch {
    return `fallback-${Date.now()}`;
  }
}

export class DeviceIdService {
  private cached: string | null = null;
  private pending: Promise<string> | null = null;

  /** Loads the id when it is not cached yet. */
  async init(): Promise<void> {
    await this.get();
  }

  /** The id; concurrent callers share one load, and the id is kept for the life of the page. */
  get(): Promise<string> {
    if (this.cached !== null) return Promise.resolve(this.cached);
    if (!this.pending) {
      this.pending = this.load().finally(() => {
        this.pending = null;
      });
    }
    return this.pending;
  }

  getCached(): string | null {
    return this.cached;
  }

  private async load(): Promise<string> {
    let id: string;
    try {
      const answer = await shellCommands.getDeviceId();
      if (typeof answer !== 'string' || answer === '') throw new Error('Empty device ID returned');
      id = answer;
      console.info('[DeviceIdService] ✅ Device ID obtained from hardware:', id);
    } catch (error) {
      console.warn('[DeviceIdService] Failed to get hardware device ID, using fallback:', errorMessage(error));
      id = fallbackId();
    }
    this.cached = id;
    return id;
  }
}

export const deviceIdService = new DeviceIdService();
