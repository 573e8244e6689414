import { MantineProvider } from '@mantine/core';
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { useLocalisation } from '../components/LocalisationContext.tsx';
import { AppConfigProvider, useAppConfig, type AppConfigProviderProps } from '../features/backend/index.ts';
import { PreferencesProvider, usePreferences } from '../features/settings/index.ts';
import { AuthProvider } from '../features/signin/index.ts';
import { ConsentSettings } from '../features/consent/index.ts';
import { ToastArea } from '../components/ToastArea.tsx';
import { ErrorBoundary } from './ErrorBoundary.tsx';
import { IconUpdater } from './IconUpdater.tsx';

function ThemeProvider({ children }: { children: ReactNode }) {
  const { preferences } = usePreferences();
  return (
    <MantineProvider forceColorScheme={preferences.theme}>
      {children}
      <ToastArea />
    </MantineProvider>
  );
}

interface BannerContextValue {
  banner: ReactNode;
  setBanner: (banner: ReactNode) => void;
}

const BannerContext = createContext<BannerContextValue>({ banner: null, setBanner: () => {} });

function BannerProvider({ children }: { children: ReactNode }) {
  const [banner, setBanner] = useState<ReactNode>(null);
  return <BannerContext.Provider value={{ banner, setBanner }}>{children}</BannerContext.Provider>;
}

export const useBanner = () => useContext(BannerContext);

/** Hands the server's language settings to the localisation. */
function ServerLanguages() {
  const { config } = useAppConfig();
  const localisation = useLocalisation();
  const languages = Array.isArray(config?.languages) ? config.languages : null;
  const defaultLocale = typeof config?.defaultLocale === 'string' ? config.defaultLocale : null;
  const key = `${languages?.join(',') ?? ''}|${defaultLocale ?? ''}`;
  // Runs when the settings' values change, not on every new configuration object.
  useEffect(() => {
    if (languages || defaultLocale) localisation.applyServerLanguageSettings(languages, defaultLocale);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the values
  }, [key, localisation]);
  return null;
}

/** Hands the server's defaults to the preferences. */
function ServerPreferenceDefaults() {
  const { config } = useAppConfig();
  const { service } = usePreferences();
  const tools = config?.defaultHideUnavailableTools === true;
  const conversions = config?.defaultHideUnavailableConversions === true;
  useEffect(() => {
    service.setServerDefaults({ hideUnavailableTools: tools, hideUnavailableConversions: conversions });
  }, [service, tools, conversions]);
  return null;
}

export type AppConfigOptions = Omit<AppConfigProviderProps, 'children'>;

export function CoreProviders({ appConfig, children }: { appConfig: AppConfigOptions; children: ReactNode }) {
  return (
    <PreferencesProvider>
      <ThemeProvider>
        <ErrorBoundary>
          <BannerProvider>
            <AppConfigProvider {...appConfig}>
              <ConsentSettings />
              <ServerLanguages />
              <ServerPreferenceDefaults />
              <IconUpdater />
              {children}
            </AppConfigProvider>
          </BannerProvider>
        </ErrorBoundary>
      </ThemeProvider>
    </PreferencesProvider>
  );
}

/** Only the preferences and the theme: the frame of the pages outside the desktop start-up. */
export function StandaloneProviders({ children }: { children: ReactNode }) {
  return (
    <PreferencesProvider>
      <ThemeProvider>{children}</ThemeProvider>
    </PreferencesProvider>
  );
}

export function AppProviders({ appConfig, children }: { appConfig: AppConfigOptions; children: ReactNode }) {
  return (
    <CoreProviders appConfig={appConfig}>
      <AuthProvider>{children}</AuthProvider>
    </CoreProviders>
  );
}
