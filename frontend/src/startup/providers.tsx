import { MantineProvider } from '@mantine/core';
import { Component, createContext, useContext, useEffect, useState, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocalisation } from '../localisation/LocalisationContext.tsx';
import { PreferencesProvider, usePreferences } from '../settings/PreferencesProvider.tsx';
import { AppConfigProvider, useAppConfig, type AppConfigProviderProps } from './appConfig/AppConfigProvider.tsx';
import { IconUpdater } from './IconUpdater.tsx';
import { ToastArea } from './ToastArea.tsx';

function ThemeProvider({ children }: { children: ReactNode }) {
  const { preferences } = usePreferences();
  return (
    <MantineProvider forceColorScheme={preferences.theme}>
      {children}
      <ToastArea />
    </MantineProvider>
  );
}

function ErrorFallback() {
  const { t } = useTranslation();
  return <div role="alert">{t('app.somethingWentWrong')}</div>;
}

class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[ErrorBoundary]', error, error.stack, info.componentStack, window.location.href);
  }

  override render() {
    return this.state.failed ? <ErrorFallback /> : this.props.children;
  }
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
  useEffect(() => {
    if (languages || defaultLocale) localisation.applyServerLanguageSettings(languages, defaultLocale);
    // Runs when the settings' values change, not on every new object.
  }, [key]);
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

export function AppProviders({ appConfig, children }: { appConfig: AppConfigOptions; children: ReactNode }) {
  return <CoreProviders appConfig={appConfig}>{children}</CoreProviders>;
}
