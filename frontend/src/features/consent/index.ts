// Cookie consent and the two outside services it governs: the
// product-analytics client and the tracking pixel.

export { installAnalyticsConsent } from './api/analyticsClient.ts';
export { firePixel, setScarfConfig } from './api/pixel.ts';
export { ConsentSettings } from './components/ConsentSettings.tsx';
export { useCookieConsent, type CookieConsentApi } from './hooks/useCookieConsent.ts';
export { useScarfTracking } from './hooks/useScarfTracking.ts';
