import type { ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router';
import { useAppConfig } from '../../../backend/index.ts';
import { useAuth } from '../../session/components/AuthProvider.tsx';
import { useProbePolling, useServerProbe } from '../hooks/useServerProbe.ts';
import { BackendNotFound } from './BackendNotFound.tsx';
import { CentredSpinner } from './Spinner.tsx';

/** Every path the router matches nothing else for: the workbench, the sign-in page or the "Backend not found" panel. */
export function LandingGate({ children }: { children: ReactNode }) {
  const { session, loading: sessionLoading } = useAuth();
  const { config, loading: configLoading, refetch } = useAppConfig();
  const location = useLocation();
  const probe = useServerProbe();
  useProbePolling(probe, refetch);

  if (sessionLoading || configLoading || probe.loading) return <CentredSpinner />;
  if (config?.enableLogin === false || probe.loginDisabled) return <>{children}</>;
  if (!session && probe.status !== 'up') return <BackendNotFound probe={probe} />;
  if (session) return <>{children}</>;
  if (config?.enableLogin === true) return <Navigate to="/login" replace state={{ from: location }} />;
  return <>{children}</>;
}
