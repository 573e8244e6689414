// The consent rules, free of the page: which services the banner offers,
// when the analytics client may load or must opt out, what the pixel sends,
// the banner's dark mode and its configuration for the consent library.

export const ANALYTICS_CATEGORY = 'analytics';
export const NECESSARY_CATEGORY = 'necessary';
export const ANALYTICS_SERVICE = 'posthog';
export const PIXEL_SERVICE = 'scarf';

/** The server's app configuration; `enableAnalytics`, `enablePosthog` and `enableScarf` concern consent. */
export type ConsentConfig = Readonly<Record<string, unknown>>;

/** Only the value true asks for consent at all. */
export function analyticsEnabled(config: ConsentConfig | null | undefined): boolean {
  return config?.enableAnalytics === true;
}

/** The services offered in the analytics category; false hides one. */
export function bannerServices(config: ConsentConfig | null | undefined): string[] {
  const services: string[] = [];
  if (config?.enablePosthog !== false) services.push(ANALYTICS_SERVICE);
  if (config?.enableScarf !== false) services.push(PIXEL_SERVICE);
  return services;
}

export interface AnalyticsInputs {
  enableAnalytics: boolean;
  enablePosthog: unknown;
  key: string;
  host: string;
  /** The consent accepts "posthog" in "analytics". */
  accepted: boolean;
  /** The client has been loaded (it stays loaded once it is). */
  loaded: boolean;
}

export type AnalyticsAction = 'load' | 'optIn' | 'optOut' | 'none';

/**
 * What the analytics client must do now. It is loaded only when everything
 * allows it; once loaded, anything less than that opts it out (withdrawn
 * consent, or the server switching the service off under a stored acceptance).
 */
export function analyticsAction(inputs: AnalyticsInputs): AnalyticsAction {
  const allowed =
    inputs.enableAnalytics &&
    inputs.enablePosthog !== false &&
    inputs.key !== '' &&
    inputs.host !== '' &&
    inputs.accepted;
  if (!inputs.loaded) return allowed ? 'load' : 'none';
  return allowed ? 'optIn' : 'optOut';
}

const INVITATION = /\/invite\/[^/]+\/?$/;

/**
 * The path the pixel reports: the path alone (no query, no fragment), with
 * an invitation's token replaced by its route parameter.
 */
export function pixelPath(path: string): string {
  let value = path;
  const cut = value.search(/[?#]/);
  if (cut >= 0) value = value.slice(0, cut);
  if (value === '') value = '/';
  return value.replace(INVITATION, '/invite/:token');
}

const URL_PROPERTY = /(?:url|pathname|referrer|href)$/i;
const ADDRESS_PARTS = /^([a-z][a-z0-9+.-]*:\/\/[^/?#]*)?([^?#]*)/i;

/**
 * An address as the analytics service may see it: origin and path only (a
 * query or fragment can carry sign-in tokens), invitation tokens replaced.
 */
export function scrubbedAddress(value: string): string {
  const [, origin = '', path = ''] = ADDRESS_PARTS.exec(value) ?? [];
  if (origin !== '') return origin + pixelPath(path === '' ? '/' : path);
  return path === '' ? pixelPath(value) : pixelPath(path);
}

/** A copy of event properties with every address-valued member scrubbed, at any depth. */
export function scrubbedProperties<T>(value: T): T {
  if (Array.isArray(value)) return value.map((item: unknown) => scrubbedProperties(item)) as T;
  if (value === null || typeof value !== 'object' || value instanceof Date) return value;
  const copy: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value as Record<string, unknown>)) {
    copy[key] = typeof member === 'string' && URL_PROPERTY.test(key) ? scrubbedAddress(member) : scrubbedProperties(member);
  }
  return copy as T;
}

export const PIXEL_REPEAT_MS = 250;

export interface PixelState {
  configured: boolean;
  enabled: boolean;
  lastPath: string | null;
  lastSentAt: number;
}

export type PixelDecision = 'notConfigured' | 'off' | 'repeat' | 'send';

/** Whether a pixel for `path` goes out at `now`; `accepted` is the consent to "scarf". */
export function pixelDecision(state: PixelState, path: string, accepted: boolean, now: number): PixelDecision {
  if (!state.configured) return 'notConfigured';
  if (!state.enabled || !accepted) return 'off';
  if (state.lastPath === path && now - state.lastSentAt < PIXEL_REPEAT_MS) return 'repeat';
  return 'send';
}

/** The pixel image's address; null when the service has no address. */
export function pixelUrl(address: string, pixelId: string, path: string): string | null {
  if (address === '') return null;
  return `${address}/a.png?x-pxid=${encodeURIComponent(pixelId)}&path=${encodeURIComponent(path)}`;
}

export interface ColourSchemeInputs {
  /** The document element's colour-scheme attribute, null when absent. */
  scheme: string | null;
  classes: readonly string[];
  systemDark: boolean;
  forceLight: boolean;
}

/** Whether the banner takes its dark look. */
export function bannerDark({ scheme, classes, systemDark, forceLight }: ColourSchemeInputs): boolean {
  if (forceLight) return false;
  if (scheme !== null) return scheme === 'dark';
  if (classes.includes('dark') && !classes.includes('light')) return true;
  return systemDark;
}

/** After the tour closes the banner comes back only when nobody has answered it yet. */
export function showBannerAfterTour(isOpen: boolean, consentStored: boolean): boolean {
  return !isOpen && !consentStored;
}

const HTML_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** The consent library renders its texts as markup: translated texts go in escaped. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c] ?? c);
}

export type Translate = (key: string) => string;

export interface ConsentServiceConfig {
  label: string;
}

/** The configuration handed to the consent library's `run`. */
export interface ConsentLibraryConfig {
  autoShow: boolean;
  hideFromBots: boolean;
  cookie: { useLocalStorage: boolean };
  guiOptions: {
    consentModal: { layout: string; position: string; equalWeightButtons: boolean; flipButtons: boolean };
    preferencesModal: { layout: string; position: string; equalWeightButtons: boolean; flipButtons: boolean };
  };
  categories: Record<string, { enabled?: boolean; readOnly?: boolean; services?: Record<string, ConsentServiceConfig> }>;
  language: {
    default: string;
    translations: Record<string, {
      consentModal: Record<string, string>;
      preferencesModal: {
        title: string;
        acceptAllBtn: string;
        acceptNecessaryBtn: string;
        savePreferencesBtn: string;
        closeIconLabel: string;
        serviceCounterLabel: string;
        sections: Array<{ title: string; description: string; linkedCategory?: string }>;
      };
    }>;
  };
}

const SERVICE_LABEL_KEYS: Record<string, string> = {
  [ANALYTICS_SERVICE]: 'cookieBanner.services.posthog',
  [PIXEL_SERVICE]: 'cookieBanner.services.scarf',
};

export function consentLibraryConfig(t: Translate, services: readonly string[]): ConsentLibraryConfig {
  const text = (key: string) => escapeHtml(t(key));
  const analyticsServices: Record<string, ConsentServiceConfig> = {};
  for (const service of services) {
    const key = SERVICE_LABEL_KEYS[service];
    if (key) analyticsServices[service] = { label: text(key) };
  }
  const modal = { equalWeightButtons: true, flipButtons: true };
  return {
    autoShow: true,
    hideFromBots: false,
    cookie: { useLocalStorage: true },
    guiOptions: {
      consentModal: { layout: 'bar', position: 'bottom', ...modal },
      preferencesModal: { layout: 'box', position: 'right', ...modal },
    },
    categories: {
      [NECESSARY_CATEGORY]: { enabled: true, readOnly: true },
      [ANALYTICS_CATEGORY]: { services: analyticsServices },
    },
    language: {
      default: 'en',
      translations: {
        en: {
          consentModal: {
            title: text('cookieBanner.popUp.title'),
            description: `${text('cookieBanner.popUp.description.1')}<br>${text('cookieBanner.popUp.description.2')}`,
            acceptAllBtn: text('cookieBanner.popUp.acceptAllBtn'),
            acceptNecessaryBtn: text('cookieBanner.popUp.acceptNecessaryBtn'),
            showPreferencesBtn: text('cookieBanner.popUp.showPreferencesBtn'),
          },
          preferencesModal: {
            title: text('cookieBanner.preferencesModal.title'),
            acceptAllBtn: text('cookieBanner.preferencesModal.acceptAllBtn'),
            acceptNecessaryBtn: text('cookieBanner.preferencesModal.acceptNecessaryBtn'),
            savePreferencesBtn: text('cookieBanner.preferencesModal.savePreferencesBtn'),
            closeIconLabel: text('cookieBanner.preferencesModal.closeIconLabel'),
            serviceCounterLabel: text('cookieBanner.preferencesModal.serviceCounterLabel'),
            sections: [
              {
                title: text('cookieBanner.preferencesModal.subtitle'),
                description:
                  `${text('cookieBanner.preferencesModal.description.1')}<br><br>` +
                  `${text('cookieBanner.preferencesModal.description.2')} ` +
                  `<strong>${text('cookieBanner.preferencesModal.description.3')}</strong>`,
              },
              {
                title:
                  `${text('cookieBanner.preferencesModal.necessary.title.1')} ` +
                  `<span class="pm__badge">${text('cookieBanner.preferencesModal.necessary.title.2')}</span>`,
                description: text('cookieBanner.preferencesModal.necessary.description'),
                linkedCategory: NECESSARY_CATEGORY,
              },
              {
                title: text('cookieBanner.preferencesModal.analytics.title'),
                description: text('cookieBanner.preferencesModal.analytics.description'),
                linkedCategory: ANALYTICS_CATEGORY,
              },
            ],
          },
        },
      },
    },
  };
}
