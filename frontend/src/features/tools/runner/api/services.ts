// The runner's services, created once when the page loads: the shared
// endpoint cache and the request path of every tool.

import { apiClient } from '../../../../lib/http/apiClient.ts';
import { EndpointAvailability, JWT_AVAILABLE_EVENT } from './endpointAvailability.ts';
import type { ToolHttp } from './processFiles.ts';

export const endpointAvailability = new EndpointAvailability(apiClient);

if (typeof window !== 'undefined') {
  window.addEventListener(JWT_AVAILABLE_EVENT, () => endpointAvailability.clear());
}

/** Every tool request: a multipart form through the document-server client, the answer as bytes. */
export const toolHttp: ToolHttp = {
  async postForm(url, form, { cancelToken }) {
    const response = await apiClient.postForm<Blob>(url, form, { responseType: 'blob', cancelToken });
    return { data: response.data, headers: response.headers };
  },
};

/** When "Backend Offline" was last shown by any tool screen. */
export const offlineNotice = { last: -Infinity };
