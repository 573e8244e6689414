import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useBackendHealth } from '../../../backend/index.ts';
import { endpointAvailability, type EndpointAvailability, type EndpointStatus } from '../../runner/index.ts';
import { computeToolAvailability, endpointNamesOf, type ToolAvailability } from '../api/availability.ts';
import type { ToolRegistryEntry } from '../api/registry.ts';

/** Every tool's availability: asked of the shared endpoint cache once the server is up, again when the cache is cleared. */
export function useToolAvailability(tools: ToolRegistryEntry[], service: EndpointAvailability = endpointAvailability): ToolAvailability {
  const { isHealthy } = useBackendHealth();
  const version = useSyncExternalStore(service.subscribe, service.getVersion, service.getVersion);
  const names = useMemo(() => endpointNamesOf(tools), [tools]);
  const [endpoints, setEndpoints] = useState<Record<string, EndpointStatus> | null>(null);
  useEffect(() => {
    if (!isHealthy) return;
    let live = true;
    void service.statusOf(names).then((statuses) => live && setEndpoints(statuses));
    return () => {
      live = false;
    };
  }, [isHealthy, names, version, service]);
  return useMemo(() => computeToolAvailability(tools, { endpoints, serverHealthy: isHealthy }), [tools, endpoints, isHealthy]);
}
