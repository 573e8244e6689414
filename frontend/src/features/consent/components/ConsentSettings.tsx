import { useEffect } from 'react';
import { useAppConfig } from '../../backend/index.ts';
import { setAnalyticsFlags } from '../api/analyticsClient.ts';
import { analyticsEnabled, bannerServices } from '../api/consentRules.ts';
import { useCookieConsent } from '../hooks/useCookieConsent.ts';
import { useScarfTracking } from '../hooks/useScarfTracking.ts';

/** Mounted once inside the app configuration: the banner, the pixel and the analytics client follow it. */
export function ConsentSettings() {
  const { config } = useAppConfig();
  const enabled = analyticsEnabled(config);
  const services = bannerServices(config);
  const { isServiceAccepted } = useCookieConsent(enabled, false, services);
  useScarfTracking(config?.enableScarf, isServiceAccepted);
  const enablePosthog = config?.enablePosthog;
  useEffect(() => {
    void setAnalyticsFlags({ enableAnalytics: enabled, enablePosthog });
  }, [enabled, enablePosthog]);
  return null;
}
