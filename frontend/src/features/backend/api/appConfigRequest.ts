import { APP_CONFIG_PATH } from './backendService.ts';
import type { AppConfig } from './appConfigStore.ts';
import { apiClient } from '../../../lib/http/apiClient.ts';

/**
 * GET of the server's application configuration. It never shows a toast,
 * never redirects on 401 and is not held back while the server starts; a
 * failure carries the answer's status and body for the retry schedule.
 */
export async function requestAppConfig(client = apiClient): Promise<AppConfig> {
  const response = await client.get<AppConfig | null>(APP_CONFIG_PATH, {
    suppressErrorToast: true,
    skipAuthRedirect: true,
    skipBackendReadyCheck: true,
  });
  return response.data ?? {};
}
