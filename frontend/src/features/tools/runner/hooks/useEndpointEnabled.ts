import { useEffect, useState, useSyncExternalStore } from 'react';
import { useBackendHealth } from '../../../backend/index.ts';
import { endpointAvailability } from '../api/services.ts';
import type { EndpointAvailability } from '../api/endpointAvailability.ts';

export interface EndpointEnabledState {
  /** True only when the server said so; null while asking. */
  enabled: boolean | null;
  loading: boolean;
}

/**
 * Whether the endpoint is on, asked again when its name, the server's
 * readiness or the shared cache changes. An empty name or a failed call is
 * "not on".
 */
export function useEndpointEnabled(name: string, service: EndpointAvailability = endpointAvailability): EndpointEnabledState {
  const { isHealthy } = useBackendHealth();
  const version = useSyncExternalStore(service.subscribe, service.getVersion, service.getVersion);
  const [state, setState] = useState<EndpointEnabledState & { key: string }>({ enabled: null, loading: true, key: '' });
  const key = `${name}|${isHealthy}|${version}`;
  useEffect(() => {
    if (!name) return;
    let live = true;
    service.isEndpointEnabled(name).then(
      (enabled) => live && setState({ enabled, loading: false, key }),
      () => live && setState({ enabled: false, loading: false, key }),
    );
    return () => {
      live = false;
    };
  }, [name, key, service]);
  if (!name) return { enabled: false, loading: false };
  // An answer for an older question does not count.
  if (state.key !== key) return { enabled: null, loading: true };
  return { enabled: state.enabled, loading: state.loading };
}
