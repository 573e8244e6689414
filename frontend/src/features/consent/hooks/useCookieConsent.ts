import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  bannerDark,
  consentLibraryConfig,
  showBannerAfterTour,
} from '../api/consentRules.ts';
import {
  addScript,
  addStylesheets,
  consentLibrary,
  consentStored,
  isServiceAccepted,
} from '../api/consentLibrary.ts';

const RUN_DELAY_MS = 100;
const DARK_MODE_DELAY_MS = 50;
const DARK_CLASS = 'cc--darkmode';
const SCHEME_ATTRIBUTE = 'data-mantine-color-scheme';

function applyDarkMode(forceLight: boolean): void {
  const root = document.documentElement;
  const dark = bannerDark({
    scheme: root.getAttribute(SCHEME_ATTRIBUTE),
    classes: Array.from(root.classList),
    systemDark: typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches,
    forceLight,
  });
  root.classList.toggle(DARK_CLASS, dark);
}

export interface CookieConsentApi {
  showCookieConsent: () => void;
  showCookiePreferences: () => void;
  isServiceAccepted: (service: string, category: string) => boolean;
  isInitialized: boolean;
}

/**
 * Loads the consent banner when the server enables analytics, and offers the
 * services the server has not switched off (`services`).
 */
export function useCookieConsent(
  analyticsEnabled = false,
  forceLightMode = false,
  services: readonly string[] = [],
): CookieConsentApi {
  const { t } = useTranslation();
  const [isInitialized, setInitialized] = useState(false);
  const translate = useRef(t);
  translate.current = t;
  const servicesKey = services.join(',');

  useEffect(() => {
    if (!analyticsEnabled) return;
    let cancelled = false;
    const timers: number[] = [];
    let observer: MutationObserver | null = null;
    const stylesheets = addStylesheets();
    let script: HTMLScriptElement | null = null;

    const runLibrary = () => {
      const library = consentLibrary();
      if (!library) {
        console.error('Failed to load cookie consent library');
        return;
      }
      try {
        const config = consentLibraryConfig((key) => translate.current(key), servicesKey === '' ? [] : servicesKey.split(','));
        void Promise.resolve(library.run(config)).catch((error: unknown) => {
          console.error('[consent] The consent banner failed to run:', error instanceof Error ? error.message : String(error));
        });
      } catch (error) {
        console.error('[consent] The consent banner failed to run:', error instanceof Error ? error.message : String(error));
      }
      if (!cancelled) setInitialized(true);
    };

    if (consentLibrary()) {
      if (forceLightMode) document.documentElement.classList.remove(DARK_CLASS);
      setInitialized(true);
    } else {
      script = addScript(
        () => {
          if (cancelled) return;
          timers.push(
            window.setTimeout(() => {
              if (cancelled) return;
              if (forceLightMode) {
                document.documentElement.classList.remove(DARK_CLASS);
              } else {
                timers.push(window.setTimeout(() => applyDarkMode(false), DARK_MODE_DELAY_MS));
                observer = new MutationObserver(() => applyDarkMode(false));
                observer.observe(document.documentElement, { attributes: true, attributeFilter: [SCHEME_ATTRIBUTE, 'class'] });
              }
              runLibrary();
            }, RUN_DELAY_MS),
          );
        },
        () => {
          if (!cancelled) console.error('Failed to load cookie consent library');
        },
      );
    }

    return () => {
      cancelled = true;
      for (const timer of timers) window.clearTimeout(timer);
      (observer as MutationObserver | null)?.disconnect();
      script?.remove();
      for (const link of stylesheets) link.remove();
    };
  }, [analyticsEnabled, forceLightMode, servicesKey]);

  // A guided tour hides the banner while it is open.
  useEffect(() => {
    const onTourState = (event: Event) => {
      const detail = (event as CustomEvent<{ isOpen?: unknown } | null>).detail;
      const isOpen = detail?.isOpen === true;
      const library = consentLibrary();
      if (!library) return;
      if (isOpen) library.hide();
      else if (showBannerAfterTour(isOpen, consentStored())) library.show();
    };
    window.addEventListener('quorvane:tour-state', onTourState);
    return () => window.removeEventListener('quorvane:tour-state', onTourState);
  }, []);

  const showCookieConsent = useCallback(() => consentLibrary()?.show(true), []);
  const showCookiePreferences = useCallback(() => consentLibrary()?.showPreferences(), []);
  return { showCookieConsent, showCookiePreferences, isServiceAccepted, isInitialized };
}
