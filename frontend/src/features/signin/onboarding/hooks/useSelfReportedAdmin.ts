import { useEffect, useState } from 'react';
import { SELF_REPORTED_ADMIN_KEY, readSelfReportedAdmin, setSelfReportedAdmin } from '../api/onboardingStorage.ts';
import { shouldSelfReportAdmin, type OnboardingConfig } from '../api/flow.ts';

/** The self-reported administrator flag, kept in step with other windows and set on its own for a new server without sign-in. */
export function useSelfReportedAdmin(config: OnboardingConfig | null): boolean {
  const [flag, setFlag] = useState(readSelfReportedAdmin);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === SELF_REPORTED_ADMIN_KEY) setFlag(readSelfReportedAdmin());
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);
  const autoSet = shouldSelfReportAdmin(config, flag);
  useEffect(() => {
    if (!autoSet) return;
    setSelfReportedAdmin();
    setFlag(true);
  }, [autoSet]);
  return flag;
}
