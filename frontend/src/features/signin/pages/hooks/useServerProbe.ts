import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { probeServer, type ProbeOutcome, type ProbeStatus } from '../api/serverProbe.ts';

export const PROBE_INTERVAL_MS = 5000;

export interface ServerProbe {
  status: ProbeStatus;
  loginDisabled: boolean;
  /** True until the first probe has ended. */
  loading: boolean;
  probe: () => Promise<ProbeOutcome>;
}

export function useServerProbe(run: () => Promise<ProbeOutcome> = probeServer): ServerProbe {
  const [state, setState] = useState({ status: 'starting' as ProbeStatus, loginDisabled: false, loading: true });
  const live = useRef(false);
  const probe = useCallback(async () => {
    const outcome = await run();
    if (live.current) setState({ ...outcome, loading: false });
    return outcome;
  }, [run]);
  useEffect(() => {
    live.current = true;
    void probe();
    return () => {
      live.current = false;
    };
  }, [probe]);
  return { ...state, probe };
}

/**
 * Probes again every 5 s until the server is up or has sign-in switched off;
 * refetches the configuration whenever it is up, and leaves for "/" when
 * sign-in is off.
 */
export function useProbePolling(probe: ServerProbe, refetch: () => Promise<void>): void {
  const navigate = useNavigate();
  const { status, loginDisabled, probe: again } = probe;
  useEffect(() => {
    if (status === 'up' || loginDisabled) return;
    const timer = setInterval(() => void again(), PROBE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [status, loginDisabled, again]);
  useEffect(() => {
    if (status !== 'up') return;
    void refetch();
    if (loginDisabled) void navigate('/', { replace: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs when the probe turns up, not when the callbacks change
  }, [status, loginDisabled]);
}
