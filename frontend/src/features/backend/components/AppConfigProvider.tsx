import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { requestAppConfig } from '../api/appConfigRequest.ts';
import { AppConfigStore, type AppConfig } from '../api/appConfigStore.ts';

interface AppConfigContextValue {
  config: AppConfig | null;
  loading: boolean;
  error: string | null;
  refetch: () => Promise<void>;
}

const AppConfigContext = createContext<AppConfigContextValue | null>(null);

const AUTH_PAGES = ['/login', '/signup', '/auth/callback', '/invite/'];

export interface AppConfigProviderProps {
  retryOptions?: { maxRetries?: number; initialDelay?: number };
  initialConfig?: AppConfig | null;
  bootstrapMode?: 'blocking' | 'non-blocking';
  autoFetch?: boolean;
  /** The request; the document server's configuration by default. */
  get?: () => Promise<AppConfig>;
  children: ReactNode;
}

export function AppConfigProvider({
  retryOptions,
  initialConfig = null,
  bootstrapMode = 'blocking',
  autoFetch = true,
  get = requestAppConfig,
  children,
}: AppConfigProviderProps) {
  // Made once for the provider's life.
  const [store] = useState(() => new AppConfigStore({ get, initialConfig, bootstrapMode, ...retryOptions }));
  const state = useSyncExternalStore(
    (onChange) => store.subscribe(onChange),
    () => store.getState(),
  );

  useEffect(() => {
    if (AUTH_PAGES.some((page) => window.location.pathname.includes(page))) store.requireLogin();
    else if (autoFetch) void store.fetch();
    const onToken = () => void store.fetch(true);
    window.addEventListener('jwt-available', onToken);
    return () => window.removeEventListener('jwt-available', onToken);
  }, [store, autoFetch]);

  const value = useMemo(() => ({ ...state, refetch: () => store.fetch(true) }), [state, store]);
  return <AppConfigContext.Provider value={value}>{children}</AppConfigContext.Provider>;
}

export function useAppConfig(): AppConfigContextValue {
  const value = useContext(AppConfigContext);
  if (!value) throw new Error('useAppConfig must be used within AppConfigProvider');
  return value;
}
