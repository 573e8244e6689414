// The server's application configuration, fetched with a retry schedule and
// shared by every screen.

export type AppConfig = Record<string, unknown> & {
  enableLogin?: boolean;
  languages?: string[];
  defaultLocale?: string;
  defaultHideUnavailableTools?: boolean;
  defaultHideUnavailableConversions?: boolean;
  logoStyle?: string;
};

/** What a failed request carries: the status and body of an HTTP answer, if any. */
export interface AppConfigFailure {
  message?: string;
  response?: { status?: number; data?: unknown };
}

export interface AppConfigState {
  config: AppConfig | null;
  loading: boolean;
  error: string | null;
}

export interface AppConfigStoreOptions {
  get: () => Promise<AppConfig>;
  maxRetries?: number;
  initialDelay?: number;
  initialConfig?: AppConfig | null;
  bootstrapMode?: 'blocking' | 'non-blocking';
  sleep?: (ms: number) => Promise<void>;
}

const LOGIN_REQUIRED: AppConfig = { enableLogin: true };

function failureOf(error: unknown): AppConfigFailure {
  return error && typeof error === 'object' ? (error as AppConfigFailure) : { message: String(error) };
}

export class AppConfigStore {
  private state: AppConfigState;
  private fetchCount = 0;
  private readonly listeners = new Set<(state: AppConfigState) => void>();
  private readonly options: Required<Omit<AppConfigStoreOptions, 'initialConfig'>>;

  constructor(options: AppConfigStoreOptions) {
    this.options = {
      maxRetries: 0,
      initialDelay: 1000,
      bootstrapMode: 'blocking',
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      ...options,
    };
    this.state = { config: options.initialConfig ?? null, loading: false, error: null };
  }

  getState(): AppConfigState {
    return this.state;
  }

  subscribe(listener: (state: AppConfigState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<AppConfigState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of Array.from(this.listeners)) listener(this.state);
  }

  /** Used on the sign-in screens, which need no server configuration. */
  requireLogin(): void {
    this.set({ config: LOGIN_REQUIRED, loading: false });
  }

  async fetch(force = false): Promise<void> {
    if (!force && this.fetchCount > 0) {
      console.log('[AppConfig] Already fetched, skipping');
      return;
    }
    this.fetchCount += 1;
    const { maxRetries, initialDelay, bootstrapMode, get, sleep } = this.options;
    this.set({ loading: bootstrapMode === 'blocking' || this.state.config === null, error: null });

    for (let attempt = 0; attempt <= maxRetries; attempt += 1) {
      if (attempt === 0) {
        console.log('[AppConfig] Fetching app config...');
      } else {
        const delay = initialDelay * 2 ** (attempt - 1);
        console.log(`[AppConfig] Retry attempt ${attempt}/${maxRetries} after ${delay}ms delay...`);
        await sleep(delay);
      }
      try {
        const config = await get();
        this.set({ config, loading: false });
        return;
      } catch (error) {
        const failure = failureOf(error);
        const status = failure.response?.status;
        if (status === 401) {
          this.set({ config: LOGIN_REQUIRED, loading: false });
          return;
        }
        if ((status === undefined || status >= 500) && attempt < maxRetries) continue;
        const data = failure.response?.data;
        const serverMessage =
          data && typeof data === 'object' && typeof (data as { message?: unknown }).message === 'string'
            ? (data as { message: string }).message
            : null;
        this.set({
          error: serverMessage || failure.message || 'Unknown error occurred',
          config: this.state.config ?? LOGIN_REQUIRED,
          loading: false,
        });
        return;
      }
    }
  }
}
