// Connects the plain services of lib/ to the features they serve. Run once,
// before anything is rendered or requested.

import { backendService, connectionModeService, operationRouter } from '../features/backend/index.ts';
import { deviceIdService, hostedDomain, hostedHost } from '../features/device/index.ts';
import { connectApiClient } from '../lib/http/apiClientSetup.ts';
import { setHostedServiceScope } from '../lib/logs/httpTrafficLog.ts';
// The PDF engines' services (document pool, page thumbnails) are created as
// the page loads and live until it unloads.
import '../features/engines/index.ts';

export function connectServices(): void {
  connectApiClient({
    connection: connectionModeService,
    router: operationRouter,
    backend: backendService,
    deviceId: () => deviceIdService.getCached(),
  });
  setHostedServiceScope({ host: hostedHost, domain: hostedDomain });
}
