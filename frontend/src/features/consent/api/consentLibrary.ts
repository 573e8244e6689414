// The cookie-consent library, a script of its own under js/thirdParty/ that
// puts `CookieConsent` on the window. Everything here copes with its absence.

import { assetPath } from '../../../lib/basePath.ts';
import type { ConsentLibraryConfig } from './consentRules.ts';

export interface ConsentLibrary {
  run(config: ConsentLibraryConfig): Promise<void> | void;
  show(createModal?: boolean): void;
  hide(): void;
  showPreferences(): void;
  acceptedService(service: string, category: string): boolean;
  validConsent(): boolean;
}

export const CONSENT_SCRIPT = 'js/thirdParty/cookieconsent.umd.js';
export const CONSENT_STYLESHEETS = ['css/cookieconsent.css', 'css/cookieconsentCustomisation.css'] as const;

export function consentLibrary(): ConsentLibrary | null {
  const candidate = (window as unknown as { CookieConsent?: unknown }).CookieConsent;
  if (candidate === null || typeof candidate !== 'object') return null;
  const library = candidate as Partial<ConsentLibrary>;
  return typeof library.run === 'function' && typeof library.acceptedService === 'function'
    ? (library as ConsentLibrary)
    : null;
}

/** Whether the stored consent accepts `service` of `category`; false without the library. */
export function isServiceAccepted(service: string, category: string): boolean {
  const library = consentLibrary();
  if (!library) return false;
  try {
    return library.acceptedService(service, category) === true;
  } catch {
    return false;
  }
}

export function consentStored(): boolean {
  const library = consentLibrary();
  if (!library) return false;
  try {
    return library.validConsent() === true;
  } catch {
    return false;
  }
}

const OWNED = 'data-quorvane-consent';

/** Adds the banner's stylesheets unless a link with the same address is there; answers the ones added. */
export function addStylesheets(): HTMLLinkElement[] {
  const added: HTMLLinkElement[] = [];
  for (const sheet of CONSENT_STYLESHEETS) {
    const href = assetPath(sheet);
    const present = Array.from(document.querySelectorAll('link[rel="stylesheet"]')).some(
      (link) => link.getAttribute('href') === href,
    );
    if (present) continue;
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    link.setAttribute(OWNED, '');
    document.head.appendChild(link);
    added.push(link);
  }
  return added;
}

/** Adds the library's script; `onLoad` or `onError` once. Answers the element. */
export function addScript(onLoad: () => void, onError: () => void): HTMLScriptElement {
  const script = document.createElement('script');
  script.src = assetPath(CONSENT_SCRIPT);
  script.async = true;
  script.setAttribute(OWNED, '');
  script.addEventListener('load', onLoad, { once: true });
  script.addEventListener('error', onError, { once: true });
  document.body.appendChild(script);
  return script;
}
