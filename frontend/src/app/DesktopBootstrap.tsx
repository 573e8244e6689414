import { Box } from '@mantine/core';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { backendService, connectionModeService, useAppConfig, useBackendHealth } from '../features/backend/index.ts';
import { deviceIdService, useDeviceRegister } from '../features/device/index.ts';
import {
  DesktopFileHandlers,
  DesktopFilesContext,
  FileContextProvider,
  OpenedFilesIntake,
  localFileSave,
} from '../features/files/index.ts';
import { IndexedDBProvider } from '../features/files/storage/index.ts';
import { authService } from '../features/signin/index.ts';
import { errorMessage } from '../lib/bridge/bridge.ts';
import type { ConnectionMode } from '../lib/bridge/shellCommands.ts';
import { AppProviders, type AppConfigOptions } from './providers.tsx';

export const DESKTOP_APP_CONFIG: AppConfigOptions = {
  retryOptions: { maxRetries: 5, initialDelay: 1000 },
  initialConfig: { enableLogin: false },
  bootstrapMode: 'non-blocking',
  autoFetch: false,
};

export const POLL_AFTER_START_MS = 500;

/** Saving to disk through the shell's dialog and file-system facilities; the file context adds its port. */
const SAVE_TO_DISK = { port: null, save: localFileSave };

/** Decides between the first launch's default setup and a later launch; true once decided. */
function useFirstLaunchCheck(): boolean {
  const [setupComplete, setSetupComplete] = useState(false);
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    deviceIdService
      .init()
      .catch((error: unknown) => console.warn('[useFirstLaunchCheck] Device ID init warning:', errorMessage(error)));
    void (async () => {
      try {
        if (await connectionModeService.isFirstLaunch()) await connectionModeService.completeDefaultSetup();
        else await authService.initializeAuthState();
      } catch (error) {
        console.error('Failed to check first launch:', errorMessage(error));
      }
      setSetupComplete(true);
    })();
  }, []);
  return setupComplete;
}

/** The connection mode, read once for the life of the component. */
function useConnectionMode(): ConnectionMode | null {
  const [mode, setMode] = useState<ConnectionMode | null>(null);
  useEffect(() => {
    let live = true;
    void connectionModeService.getCurrentMode().then((read) => live && setMode(read));
    return () => {
      live = false;
    };
  }, []);
  return mode;
}

function useBackendInitializer(enabled: boolean): void {
  const { status, checkHealth } = useBackendHealth();
  useEffect(() => {
    if (!enabled) return;
    if (backendService.isBackendRunning()) {
      void checkHealth();
      return;
    }
    if (status === 'healthy' || status === 'starting') return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    backendService
      .startBackend()
      .then(() => {
        timer = setTimeout(() => void checkHealth(), POLL_AFTER_START_MS);
      })
      .catch((error: unknown) => console.error('[BackendInitializer] Failed to start backend:', errorMessage(error)));
    return () => clearTimeout(timer);
  }, [enabled, status, checkHealth]);
}

/** Fetches the configuration again whenever the server turns healthy. */
function AppConfigRefresher() {
  const { status } = useBackendHealth();
  const { refetch } = useAppConfig();
  const previous = useRef(status);
  useEffect(() => {
    if (status === 'healthy' && previous.current !== 'healthy') void refetch();
    previous.current = status;
  }, [status, refetch]);
  return null;
}

export function DesktopBootstrap({ children }: { children: ReactNode }) {
  const setupComplete = useFirstLaunchCheck();
  const mode = useConnectionMode();
  useDeviceRegister();

  useEffect(() => {
    if (setupComplete && mode === 'selfhosted') backendService.initializeExternalBackend();
  }, [setupComplete, mode]);
  useBackendInitializer(setupComplete && mode === 'saas');

  return (
    <AppProviders appConfig={DESKTOP_APP_CONFIG}>
      {setupComplete ? (
        <IndexedDBProvider>
          <DesktopFilesContext.Provider value={SAVE_TO_DISK}>
            <FileContextProvider>
              <AppConfigRefresher />
              <DesktopFileHandlers />
              <OpenedFilesIntake />
              {children}
            </FileContextProvider>
          </DesktopFilesContext.Provider>
        </IndexedDBProvider>
      ) : (
        <Box h="100%" />
      )}
    </AppProviders>
  );
}
