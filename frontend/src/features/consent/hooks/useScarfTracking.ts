import { useEffect } from 'react';
import { ANALYTICS_CATEGORY, PIXEL_SERVICE } from '../api/consentRules.ts';
import { firePixel, setScarfConfig, type AcceptanceChecker } from '../api/pixel.ts';

/** Hands the server's pixel flag to the pixel, and reports the page once consent allows it. */
export function useScarfTracking(enableScarf: unknown, isServiceAccepted: AcceptanceChecker): void {
  useEffect(() => {
    if (enableScarf === undefined) return;
    setScarfConfig(enableScarf === true, isServiceAccepted);
  }, [enableScarf, isServiceAccepted]);

  useEffect(() => {
    const onConsent = () => {
      if (isServiceAccepted(PIXEL_SERVICE, ANALYTICS_CATEGORY)) firePixel(window.location.pathname);
    };
    window.addEventListener('cc:onConsent', onConsent);
    window.addEventListener('cc:onChange', onConsent);
    return () => {
      window.removeEventListener('cc:onConsent', onConsent);
      window.removeEventListener('cc:onChange', onConsent);
    };
  }, [isServiceAccepted]);
}
