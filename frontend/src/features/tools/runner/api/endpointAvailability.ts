// Which document-server endpoints are switched on: one cache for the whole
// web UI, filled from the server's availability table and asked before the
// server. Cleared when a new access token arrives ("jwt-available").

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { isHttpError, type HttpRequestConfig } from '../../../../lib/http/shellHttpClient.ts';

export const AVAILABILITY_TABLE_PATH = '/api/v1/config/endpoints-availability';
export const ENDPOINT_ENABLED_PATH = '/api/v1/config/endpoint-enabled';
export const JWT_AVAILABLE_EVENT = 'jwt-available';

export interface EndpointStatus {
  enabled: boolean;
  reason: string | null;
}

export interface AvailabilityHttp {
  get<T>(url: string, config?: HttpRequestConfig): Promise<{ data: T }>;
}

type Listener = () => void;

const QUIET: HttpRequestConfig = { suppressErrorToast: true, skipAuthRedirect: true, responseType: 'json' };

function statusOf(entry: unknown): EndpointStatus {
  const record = entry && typeof entry === 'object' ? (entry as { enabled?: unknown; reason?: unknown }) : {};
  return {
    enabled: typeof record.enabled === 'boolean' ? record.enabled : true,
    reason: typeof record.reason === 'string' ? record.reason : null,
  };
}

export class EndpointAvailability {
  private readonly cache = new Map<string, EndpointStatus>();
  private readonly listeners = new Set<Listener>();
  private pending: Promise<Record<string, EndpointStatus>> | null = null;
  private generation = 0;

  constructor(private readonly http: AvailabilityHttp) {}

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Changes whenever the cache does. */
  getVersion = (): number => this.generation;

  private changed(): void {
    this.generation += 1;
    for (const listener of Array.from(this.listeners)) listener();
  }

  /** The cached status of a name, when known. */
  cached(name: string): EndpointStatus | undefined {
    return this.cache.get(name);
  }

  /** Forgets everything (a new token may see other endpoints). */
  clear(): void {
    this.cache.clear();
    this.pending = null;
    this.changed();
  }

  /**
   * The status of every name: from the cache when all are known, else from
   * the server's table (asked once at a time). A 401 counts every name as
   * enabled, and so is cached; any other failure counts them enabled for
   * this call only.
   */
  async statusOf(names: string[]): Promise<Record<string, EndpointStatus>> {
    const unknown = names.filter((name) => !this.cache.has(name));
    if (unknown.length === 0) return this.fromCache(names);
    this.pending ??= this.fetchTable(names).finally(() => {
      this.pending = null;
    });
    const answer = await this.pending;
    return Object.fromEntries(names.map((name) => [name, this.cache.get(name) ?? answer[name] ?? { enabled: true, reason: null }]));
  }

  private fromCache(names: string[]): Record<string, EndpointStatus> {
    return Object.fromEntries(names.map((name) => [name, this.cache.get(name)!]));
  }

  private async fetchTable(names: string[]): Promise<Record<string, EndpointStatus>> {
    const generation = this.generation;
    const optimistic = Object.fromEntries(names.map((name) => [name, { enabled: true, reason: null }]));
    try {
      const { data } = await this.http.get<unknown>(AVAILABILITY_TABLE_PATH, QUIET);
      if (generation !== this.generation) return optimistic;
      const table = data && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, unknown>) : {};
      for (const [name, entry] of Object.entries(table)) this.cache.set(name, statusOf(entry));
      for (const name of names) if (!this.cache.has(name)) this.cache.set(name, { enabled: true, reason: null });
      this.changed();
      return this.fromCache(names);
    } catch (error) {
      if (isHttpError(error) && error.response?.status === 401) {
        console.debug('[useEndpointConfig] 401 error - using optimistic fallback');
        if (generation === this.generation) {
          for (const name of names) this.cache.set(name, { enabled: true, reason: null });
          this.changed();
        }
        return optimistic;
      }
      console.error('[EndpointConfig] Failed to check endpoints:', errorMessage(error));
      return optimistic;
    }
  }

  /** Whether one endpoint is on: the cache, else the server's answer (a bare boolean). Throws when it cannot say. */
  async isEndpointEnabled(name: string): Promise<boolean> {
    const known = this.cache.get(name);
    if (known) return known.enabled;
    const { data } = await this.http.get<unknown>(`${ENDPOINT_ENABLED_PATH}?endpoint=${encodeURIComponent(name)}`, QUIET);
    if (typeof data !== 'boolean') throw new Error(`The server's answer for ${name} is not a boolean`);
    return data;
  }
}
