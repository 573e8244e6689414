import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Localisation } from '../../../lib/i18n/i18n.ts';
import { testLocalisation } from '../../../test/render.tsx';
import { consentLibraryConfig } from '../api/consentRules.ts';
import type { ConsentLibrary } from '../api/consentLibrary.ts';
import { useCookieConsent } from './useCookieConsent.ts';

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
});

const wrapper = ({ children }: { children: ReactNode }) => <I18nextProvider i18n={localisation.i18n}>{children}</I18nextProvider>;

const consentElements = () =>
  Array.from(document.querySelectorAll('link, script'))
    .map((element) => element.getAttribute('href') ?? element.getAttribute('src'))
    .filter((address) => address?.includes('cookieconsent'));

function installLibrary(stored: boolean) {
  const calls: string[] = [];
  const library: ConsentLibrary = {
    run: () => void calls.push('run'),
    show: () => void calls.push('show'),
    hide: () => void calls.push('hide'),
    showPreferences: () => void calls.push('preferences'),
    acceptedService: () => false,
    validConsent: () => stored,
  };
  (window as unknown as { CookieConsent?: ConsentLibrary }).CookieConsent = library;
  return calls;
}

afterEach(() => {
  cleanup();
  delete (window as unknown as { CookieConsent?: unknown }).CookieConsent;
  document.head.innerHTML = '';
  vi.restoreAllMocks();
});

describe('useCookieConsent', () => {
  it('adds nothing while analytics is off', () => {
    const { result } = renderHook(() => useCookieConsent(false), { wrapper });
    expect(consentElements()).toEqual([]);
    expect(result.current.isInitialized).toBe(false);
    expect(result.current.isServiceAccepted('posthog', 'analytics')).toBe(false);
  });

  it('adds the stylesheets and the script when analytics is on, and removes them on leaving', () => {
    const { unmount } = renderHook(() => useCookieConsent(true, false, ['posthog']), { wrapper });
    expect(consentElements().sort()).toEqual([
      '/css/cookieconsent.css',
      '/css/cookieconsentCustomisation.css',
      '/js/thirdParty/cookieconsent.umd.js',
    ]);
    unmount();
    expect(consentElements()).toEqual([]);
  });

  it('with the library already there counts as initialised at once', () => {
    installLibrary(false);
    const { result } = renderHook(() => useCookieConsent(true), { wrapper });
    expect(result.current.isInitialized).toBe(true);
  });

  it.each([
    [false, ['hide', 'show']],
    [true, ['hide']],
  ])('a tour hides the banner; closing it shows it again only without stored consent (stored: %s)', (stored, expected) => {
    const calls = installLibrary(stored);
    renderHook(() => useCookieConsent(true), { wrapper });
    act(() => {
      window.dispatchEvent(new CustomEvent('quorvane:tour-state', { detail: { isOpen: true } }));
      window.dispatchEvent(new CustomEvent('quorvane:tour-state', { detail: { isOpen: false } }));
    });
    expect(calls).toEqual(expected);
  });

  it('every banner text has an en-GB translation', () => {
    const t = (key: string) => localisation.i18n.t(key);
    const config = consentLibraryConfig(t, ['posthog', 'scarf']);
    const texts = JSON.stringify(config.language.translations);
    expect(texts).not.toMatch(/cookieBanner\./);
    expect(config.language.translations.en?.consentModal.acceptAllBtn).toBe('Okay');
    expect(config.language.translations.en?.preferencesModal.serviceCounterLabel).toBe('Service|Services');
    expect(config.categories.analytics?.services).toEqual({
      posthog: { label: 'PostHog Analytics' },
      scarf: { label: 'Scarf Pixel' },
    });
  });
});
