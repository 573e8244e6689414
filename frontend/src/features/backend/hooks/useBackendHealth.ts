import { useCallback, useEffect, useState } from 'react';
import { backendHealthMonitor, type BackendHealthMonitor, type BackendHealthState } from '../api/backendHealthMonitor.ts';

export function useBackendHealth(monitor: BackendHealthMonitor = backendHealthMonitor) {
  const [state, setState] = useState<BackendHealthState>(() => monitor.getState());
  useEffect(() => monitor.subscribe(setState), [monitor]);
  const checkHealth = useCallback(() => monitor.checkHealth(), [monitor]);
  return { ...state, checkHealth };
}
