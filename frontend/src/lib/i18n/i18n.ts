import i18next, { type BackendModule, type i18n as I18n, type ResourceKey, type ThirdPartyModule } from 'i18next';
import { parse } from 'smol-toml';
import { basePath } from '../basePath.ts';
import { registerTranslator } from './translate.ts';
import { PRIORITY, storeChoice, storedLanguage, storedPriority } from './languageChoice.ts';
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_CODES,
  isRightToLeft,
  matchLanguage,
  normaliseServerCode,
  tableCode,
} from './languages.ts';

export const NAMESPACE = 'translation';

export type PageFetch = (url: string) => Promise<Response>;

export function translationUrl(language: string, namespace = NAMESPACE): string {
  return `${basePath()}/locales/${language}/${namespace}.toml`;
}

/** Loads a language's TOML file from the page's own origin. */
export function tomlBackend(pageFetch: PageFetch = (url) => fetch(url)): BackendModule {
  return {
    type: 'backend',
    init() {},
    read(language, namespace, callback) {
      const url = translationUrl(language, namespace);
      pageFetch(url)
        .then(async (response) => {
          if (!response.ok) throw new Error(`Failed to load translation file: ${url} (${response.status})`);
          callback(null, parse(await response.text()) as ResourceKey);
        })
        .catch((error: unknown) => {
          console.warn('[i18n]', error instanceof Error ? error.message : error);
          callback(error instanceof Error ? error : new Error(String(error)), false);
        });
    },
  };
}

// The runtime would rewrite "sr-LATN-RS" as "sr-Latn-RS"; our codes, file
// names and stored choices use the table's spelling, so keep that.
const tableSpelling: ThirdPartyModule = {
  type: '3rdParty',
  init(instance: I18n) {
    const utils = instance.services.languageUtils as { formatLanguageCode(code: string): string };
    const format = utils.formatLanguageCode.bind(utils);
    utils.formatLanguageCode = (code: string) => tableCode(code) ?? format(code);
  },
};

/** The first language found: the stored one, the browser's, then the page's. */
export function detectLanguage(): string {
  const candidates = [storedLanguage() ?? '', ...(navigator.languages ?? [navigator.language]), document.documentElement.lang];
  return matchLanguage(candidates) ?? FALLBACK_LANGUAGE;
}

function applyDirection(language: string): void {
  document.documentElement.dir = isRightToLeft(language) ? 'rtl' : 'ltr';
  document.documentElement.lang = language;
}

export interface Localisation {
  i18n: I18n;
  ready: Promise<unknown>;
  /** Switches to the code when the priority is at least the stored one. */
  applyLanguage(code: string, priority: number): Promise<void>;
  setUserLanguage(code: string): Promise<void>;
  applyServerLanguageSettings(languages: readonly string[] | null | undefined, defaultLocale: string | null | undefined): void;
  supportedLanguages(): string[];
}

export interface LocalisationOptions {
  pageFetch?: PageFetch;
  /** Further modules, such as the React binding of the page's one localisation. */
  plugins?: ThirdPartyModule[];
}

export function createLocalisation(options: LocalisationOptions = {}): Localisation {
  const instance = i18next.createInstance();
  registerTranslator(instance);
  instance.use(tomlBackend(options.pageFetch)).use(tableSpelling);
  for (const plugin of options.plugins ?? []) instance.use(plugin);
  instance.on('languageChanged', applyDirection);
  instance.on('initialized', () => {
    if (storedPriority() === PRIORITY.none) storeChoice(instance.language, PRIORITY.detected);
  });

  const ready = instance.init({
    lng: detectLanguage(),
    fallbackLng: FALLBACK_LANGUAGE,
    supportedLngs: [...LANGUAGE_CODES],
    nonExplicitSupportedLngs: false,
    load: 'currentOnly',
    ns: [NAMESPACE],
    defaultNS: NAMESPACE,
    interpolation: { escapeValue: false },
    react: { useSuspense: true, bindI18n: 'languageChanged loaded', bindI18nStore: 'added removed' },
  });

  async function applyLanguage(code: string, priority: number): Promise<void> {
    if (priority < storedPriority()) return;
    await instance.changeLanguage(code);
    storeChoice(code, priority);
  }

  function supportedLanguages(): string[] {
    const list = instance.options.supportedLngs;
    return Array.isArray(list) ? list.filter((code) => code !== 'cimode') : [];
  }

  function applyServerLanguageSettings(languages: readonly string[] | null | undefined, defaultLocale: string | null | undefined): void {
    const fallbackOf = defaultLocale ? tableCode(normaliseServerCode(defaultLocale)) : null;
    if (!languages || languages.length === 0) {
      if (fallbackOf) void applyLanguage(fallbackOf, PRIORITY.server);
      return;
    }
    const offered = [...new Set(languages.map((code) => tableCode(normaliseServerCode(code))).filter((code) => code !== null))];
    if (offered.length === 0) return;
    const fallback =
      fallbackOf && offered.includes(fallbackOf) ? fallbackOf : offered.includes(FALLBACK_LANGUAGE) ? FALLBACK_LANGUAGE : offered[0]!;
    instance.options.fallbackLng = fallback;
    instance.options.supportedLngs = [...offered, 'cimode'];
    (instance.services.languageUtils as { supportedLngs: string[] }).supportedLngs = [...offered, 'cimode'];
    void instance.loadLanguages(fallback);
    const current = tableCode(normaliseServerCode(instance.language ?? '')) ?? '';
    if (!offered.includes(current)) {
      void applyLanguage(fallback, PRIORITY.none);
    } else if (fallbackOf && offered.includes(fallbackOf)) {
      // A default outside the offered list would only end in the fallback.
      void applyLanguage(fallbackOf, PRIORITY.server);
    }
  }

  return {
    i18n: instance,
    ready,
    applyLanguage,
    setUserLanguage: (code) => applyLanguage(code, PRIORITY.user),
    applyServerLanguageSettings,
    supportedLanguages,
  };
}
