// The client of the document server, local or self-hosted.

import { safeErrorMessage } from '../logs/masking.ts';
import { createApiClientSetup, type ApiClientSetupDeps } from './apiClientSetup.ts';
import { browserIdInterceptor } from './browserId.ts';
import { httpErrorHandler as defaultErrorHandler } from './httpErrorHandler.ts';
import { ShellHttpClient } from './shellHttpClient.ts';

export interface ApiClientDeps extends ApiClientSetupDeps {
  errorHandler?: (error: unknown) => Promise<boolean> | boolean;
}

/** Builds a document-server client; the page uses the one instance `apiClient`. */
export function buildApiClient(deps: ApiClientDeps = {}): ShellHttpClient {
  const client = new ShellHttpClient({ baseURL: '', responseType: 'json', withCredentials: false });
  const setup = createApiClientSetup(deps);
  const errorHandler = deps.errorHandler ?? defaultErrorHandler;
  client.interceptors.request.use(browserIdInterceptor);
  client.interceptors.request.use(setup.onRequest);
  client.interceptors.response.use(
    (response) => response,
    (error) => setup.onResponseRejected(error, (config) => client.request(config)),
  );
  client.interceptors.response.use(
    (response) => response,
    async (error) => {
      try {
        await errorHandler(error);
      } catch (failure) {
        console.error('[apiClient] Error handler failed:', safeErrorMessage(failure));
      }
      throw error;
    },
  );
  return client;
}

export const apiClient = buildApiClient();
