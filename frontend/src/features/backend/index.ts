// The document server as the web UI sees it: the connection settings, the
// local server's start and health, the base address of requests, and the
// server's application configuration.

export { BACKEND_NOT_READY, BackendNotReadyError, backendNotReadyError } from '../../lib/http/backendNotReady.ts';
export { requestAppConfig } from './api/appConfigRequest.ts';
export type { AppConfig, AppConfigState } from './api/appConfigStore.ts';
export {
  BackendHealthMonitor,
  backendHealthMonitor,
  type BackendHealthState,
  type HealthListener,
} from './api/backendHealthMonitor.ts';
export {
  APP_CONFIG_PATH,
  ShellBackendService,
  backendService,
  type BackendStatus,
  type StatusListener,
} from './api/backendService.ts';
export { ConnectionModeService, DEFAULT_CONNECTION_CONFIG, connectionModeService } from './api/connectionModeService.ts';
export { OperationRouter, operationRouter } from './api/operationRouter.ts';
export { AppConfigProvider, useAppConfig, type AppConfigProviderProps } from './components/AppConfigProvider.tsx';
export { useBackendHealth } from './hooks/useBackendHealth.ts';
