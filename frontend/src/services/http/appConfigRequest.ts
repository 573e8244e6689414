import { operationRouter } from '../backend/operationRouter.ts';
import { APP_CONFIG_PATH } from '../backend/backendService.ts';
import { shellFetch } from './shellFetch.ts';
import type { AppConfig } from '../../startup/appConfig/appConfigStore.ts';

/**
 * GET of the server's application configuration through the shell's HTTP
 * facility. A non-2xx answer fails with its status and body, which the
 * configuration's retry schedule reads.
 */
export async function requestAppConfig(): Promise<AppConfig> {
  const url = (await operationRouter.getBaseUrl(APP_CONFIG_PATH)) + APP_CONFIG_PATH;
  const response = await shellFetch(url, { headers: { Accept: 'application/json' } });
  const text = await response.text();
  let data: unknown = text;
  try {
    data = text === '' ? null : JSON.parse(text);
  } catch {
    // Not JSON: keep the text.
  }
  if (!response.ok) {
    throw Object.assign(new Error(`Request failed with status code ${response.status}`), {
      response: { status: response.status, data },
    });
  }
  return (data ?? {}) as AppConfig;
}
