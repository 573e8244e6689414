// The product-analytics client. Its code is not even fetched until the
// server enables analytics, the build names a key and an ingestion address,
// and the user's consent accepts it; once loaded, it follows the consent
// (withdrawal opts it out) and the server (switching it off opts it out).

import { ANALYTICS_CATEGORY, ANALYTICS_SERVICE, analyticsAction, scrubbedProperties } from './consentRules.ts';
import { isServiceAccepted } from './consentLibrary.ts';
import { analyticsSettings } from './settings.ts';

interface ServerFlags {
  enableAnalytics: boolean;
  enablePosthog: unknown;
}

/** The part of the analytics client used here. */
export interface AnalyticsClient {
  init(key: string, config: Record<string, unknown>): unknown;
  opt_in_capturing(): void;
  opt_out_capturing(): void;
}

type ClientLoader = () => Promise<AnalyticsClient>;

const defaultLoader: ClientLoader = async () => (await import('posthog-js/dist/module.no-external')).default;

let flags: ServerFlags = { enableAnalytics: false, enablePosthog: undefined };
let client: AnalyticsClient | null = null;
let loading: Promise<void> | null = null;
let loader: ClientLoader = defaultLoader;
let installed = false;
let optedIn = false;

function logConsent(): void {
  console.info('Updated PostHog consent: ', optedIn ? 'opted in' : 'opted out');
}

function setOptedIn(value: boolean): void {
  if (!client) return;
  if (value) client.opt_in_capturing();
  else client.opt_out_capturing();
  optedIn = value;
  logConsent();
}

async function load(key: string, host: string): Promise<void> {
  try {
    const posthog = await loader();
    posthog.init(key, {
      api_host: host,
      persistence: 'memory',
      opt_out_capturing_by_default: true,
      advanced_disable_flags: true,
      disable_external_dependency_loading: true,
      disable_surveys: true,
      disable_session_recording: true,
      // Clicks are counted without the clicked element's text or attributes: file names and
      // other personal text on the page stay here.
      mask_all_text: true,
      mask_all_element_attributes: true,
      // Addresses go out without query or fragment (sign-in tokens) and without invitation tokens.
      before_send: <T>(event: T): T => scrubbedProperties(event),
    });
    client = posthog;
  } catch (error) {
    console.error('[analytics] Failed to load the analytics client:', error instanceof Error ? error.message : String(error));
  }
}

/** Brings the client in line with the server flags, the build settings and the consent. */
export function syncAnalytics(): Promise<void> {
  if (loading) return loading.then(() => syncAnalytics());
  const { key, host } = analyticsSettings();
  const action = analyticsAction({
    ...flags,
    key,
    host,
    accepted: isServiceAccepted(ANALYTICS_SERVICE, ANALYTICS_CATEGORY),
    loaded: client !== null,
  });
  if (action === 'load') {
    loading = load(key, host).finally(() => {
      loading = null;
    });
    return loading.then(() => syncAnalytics());
  }
  if (action === 'optIn' && !optedIn) setOptedIn(true);
  else if (action === 'optOut' && optedIn) setOptedIn(false);
  return Promise.resolve();
}

const onConsentEvent = () => void syncAnalytics();

/** Registered once at start: the consent library's events switch the client on or off. */
export function installAnalyticsConsent(): void {
  if (installed) return;
  installed = true;
  window.addEventListener('cc:onConsent', onConsentEvent);
  window.addEventListener('cc:onChange', onConsentEvent);
}

/** The server's flags, from the app configuration. */
export function setAnalyticsFlags(next: ServerFlags): Promise<void> {
  flags = { enableAnalytics: next.enableAnalytics === true, enablePosthog: next.enablePosthog };
  return syncAnalytics();
}

/** Test seam: a stand-in loader, and the state back to the start. */
export function resetAnalyticsForTests(stub?: ClientLoader): void {
  window.removeEventListener('cc:onConsent', onConsentEvent);
  window.removeEventListener('cc:onChange', onConsentEvent);
  flags = { enableAnalytics: false, enablePosthog: undefined };
  client = null;
  loading = null;
  loader = stub ?? defaultLoader;
  installed = false;
  optedIn = false;
}
