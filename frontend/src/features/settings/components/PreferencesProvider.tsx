import { createContext, useCallback, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { preferencesService, type Preferences, type PreferencesService } from '../api/preferences.ts';

const PreferencesContext = createContext<PreferencesService>(preferencesService);

export function PreferencesProvider({ service = preferencesService, children }: { service?: PreferencesService; children: ReactNode }) {
  return <PreferencesContext.Provider value={service}>{children}</PreferencesContext.Provider>;
}

export function usePreferences() {
  const service = useContext(PreferencesContext);
  const preferences = useSyncExternalStore(
    (onChange) => service.subscribe(onChange),
    () => service.getAll(),
  );
  const setPreference = useCallback(
    <K extends keyof Preferences>(key: K, value: Preferences[K]) => service.set(key, value),
    [service],
  );
  return { preferences, setPreference, service };
}
