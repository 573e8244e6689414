import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAnalyticsForTests, setAnalyticsFlags, installAnalyticsConsent, type AnalyticsClient } from './api/analyticsClient.ts';
import {
  analyticsAction,
  bannerDark,
  bannerServices,
  consentLibraryConfig,
  pixelPath,
  scrubbedAddress,
  scrubbedProperties,
  type AnalyticsInputs,
} from './api/consentRules.ts';
import type { ConsentLibrary } from './api/consentLibrary.ts';
import { firePixel, resetPixelForTests, setScarfConfig } from './api/pixel.ts';

describe('consent rules', () => {
  const allowed: AnalyticsInputs = {
    enableAnalytics: true,
    enablePosthog: true,
    key: 'k',
    host: 'https://in.example',
    accepted: true,
    loaded: false,
  };
  it.each<[string, Partial<AnalyticsInputs>, string]>([
    ['everything allows it', {}, 'load'],
    ['enablePosthog absent counts as on', { enablePosthog: undefined }, 'load'],
    ['analytics off at the server', { enableAnalytics: false }, 'none'],
    ['posthog switched off', { enablePosthog: false }, 'none'],
    ['no key at build', { key: '' }, 'none'],
    ['no ingestion address at build', { host: '' }, 'none'],
    ['no consent', { accepted: false }, 'none'],
    ['loaded and still allowed', { loaded: true }, 'optIn'],
    ['consent withdrawn after loading', { loaded: true, accepted: false }, 'optOut'],
    ['stored acceptance, server switched posthog off', { loaded: true, enablePosthog: false }, 'optOut'],
    ['loaded, analytics switched off', { loaded: true, enableAnalytics: false }, 'optOut'],
  ])('analytics client: %s', (_name, change, expected) => {
    expect(analyticsAction({ ...allowed, ...change })).toBe(expected);
  });

  it.each([
    ['/merge', '/merge'],
    ['/merge?file=secret.pdf#page=2', '/merge'],
    ['', '/'],
    ['?x=1', '/'],
    ['/invite/abc123', '/invite/:token'],
    ['/invite/a%2Fb?x=1', '/invite/:token'],
    ['/base/invite/tok/', '/base/invite/:token'],
    ['/invite', '/invite'],
  ])('pixel path of %j is %j', (path, expected) => {
    expect(pixelPath(path)).toBe(expected);
  });

  it.each([
    ['app://localhost/invite/abc?x=1', 'app://localhost/invite/:token'],
    ['http://127.0.0.1:5173/auth/callback#access_token=t&nonce=n', 'http://127.0.0.1:5173/auth/callback'],
    ['https://h.example', 'https://h.example/'],
    ['/merge?file=a.pdf', '/merge'],
    ['$direct', '$direct'],
  ])('analytics address %j goes out as %j', (address, expected) => {
    expect(scrubbedAddress(address)).toBe(expected);
  });

  it('scrubs address-valued event members at any depth and leaves the rest', () => {
    const event = {
      event: '$pageview',
      properties: {
        $current_url: 'app://localhost/invite/s3cret',
        $pathname: '/auth/callback',
        $referrer: 'https://x.example/?code=1',
        title: 'keep?this#too',
        $elements: [{ attr__href: '/invite/tok', $el_text: 'a?b' }],
      },
      $set_once: { $initial_current_url: 'app://localhost/?t=1' },
    };
    expect(scrubbedProperties(event)).toEqual({
      event: '$pageview',
      properties: {
        $current_url: 'app://localhost/invite/:token',
        $pathname: '/auth/callback',
        $referrer: 'https://x.example/',
        title: 'keep?this#too',
        $elements: [{ attr__href: '/invite/:token', $el_text: 'a?b' }],
      },
      $set_once: { $initial_current_url: 'app://localhost/' },
    });
  });

  it.each([
    [{}, ['posthog', 'scarf']],
    [{ enablePosthog: false }, ['scarf']],
    [{ enableScarf: false }, ['posthog']],
    [{ enablePosthog: false, enableScarf: false }, []],
  ])('banner services of %j', (config, expected) => {
    expect(bannerServices(config)).toEqual(expected);
  });

  it.each([
    [{ scheme: 'dark', classes: [], systemDark: false, forceLight: false }, true],
    [{ scheme: 'light', classes: ['dark'], systemDark: true, forceLight: false }, false],
    [{ scheme: null, classes: ['dark'], systemDark: false, forceLight: false }, true],
    [{ scheme: null, classes: ['dark', 'light'], systemDark: true, forceLight: false }, true],
    [{ scheme: null, classes: ['dark', 'light'], systemDark: false, forceLight: false }, false],
    [{ scheme: null, classes: [], systemDark: true, forceLight: false }, true],
    [{ scheme: 'dark', classes: ['dark'], systemDark: true, forceLight: true }, false],
  ])('banner dark mode %#', (inputs, expected) => {
    expect(bannerDark(inputs)).toBe(expected);
  });

  it('builds the banner from escaped translations and lists only the offered services', () => {
    const config = consentLibraryConfig((key) => (key === 'cookieBanner.popUp.title' ? '<b>Hi</b>' : key), ['posthog']);
    expect(config.cookie.useLocalStorage).toBe(true);
    expect(config.hideFromBots).toBe(false);
    expect(Object.keys(config.categories.analytics?.services ?? {})).toEqual(['posthog']);
    const en = config.language.translations.en;
    expect(en?.consentModal.title).toBe('&lt;b&gt;Hi&lt;/b&gt;');
    expect(en?.consentModal.description).toBe('cookieBanner.popUp.description.1<br>cookieBanner.popUp.description.2');
    expect(en?.preferencesModal.sections.map((s) => s.linkedCategory)).toEqual([undefined, 'necessary', 'analytics']);
  });
});

/** A stand-in for the consent library's global with a settable acceptance. */
function fakeLibrary(accepted: Set<string>): void {
  const library: ConsentLibrary = {
    run: () => {},
    show: () => {},
    hide: () => {},
    showPreferences: () => {},
    acceptedService: (service, category) => accepted.has(`${category}/${service}`),
    validConsent: () => true,
  };
  (window as unknown as { CookieConsent?: ConsentLibrary }).CookieConsent = library;
}

describe('firePixel', () => {
  const sent: Array<{ src: string; referrerPolicy: string }> = [];
  let accepted = true;
  const checker = (service: string, category: string) => accepted && service === 'scarf' && category === 'analytics';

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    vi.stubEnv('VITE_PIXEL_URL', 'https://pixel.example/');
    sent.length = 0;
    accepted = true;
    vi.stubGlobal(
      'Image',
      class {
        referrerPolicy = '';
        set src(value: string) {
          sent.push({ src: value, referrerPolicy: this.referrerPolicy });
        }
      },
    );
    resetPixelForTests();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  it('sends nothing before it is configured, and warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    firePixel('/merge');
    expect(sent).toEqual([]);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it('sends the path alone, with the pixel id, and no page address as referrer', () => {
    setScarfConfig(true, checker);
    firePixel('/invite/s3cret?email=a@b.example#x');
    expect(sent).toEqual([
      {
        src: 'https://pixel.example/a.png?x-pxid=5e9b2a71-c4d0-4f63-a8e2-91d7c0b4f5a6&path=%2Finvite%2F%3Atoken',
        referrerPolicy: 'strict-origin-when-cross-origin',
      },
    ]);
  });

  it.each([
    ['enableScarf false', false, true, 'https://pixel.example'],
    ['no consent to the pixel', true, false, 'https://pixel.example'],
    ['no pixel address at build', true, true, ''],
  ])('sends nothing with %s', (_name, enabled, consent, address) => {
    vi.stubEnv('VITE_PIXEL_URL', address);
    accepted = consent;
    setScarfConfig(enabled, checker);
    firePixel('/merge');
    expect(sent).toEqual([]);
  });

  it('sends one pixel for the same path within 250 ms, two when further apart', () => {
    setScarfConfig(true, checker);
    firePixel('/merge');
    vi.advanceTimersByTime(100);
    firePixel('/merge');
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(200);
    firePixel('/merge');
    expect(sent).toHaveLength(2);
    firePixel('/split');
    expect(sent).toHaveLength(3);
  });
});

describe('analytics client consent', () => {
  const accepted = new Set<string>();
  let calls: string[];
  let loads: number;
  const client: AnalyticsClient = {
    init: (key, config) =>
      calls.push(`init ${key} ${String(config.api_host)} ${String(config.persistence)}${config.mask_all_text === true && config.mask_all_element_attributes === true ? ' masked' : ''}`),
    opt_in_capturing: () => calls.push('in'),
    opt_out_capturing: () => calls.push('out'),
  };

  beforeEach(() => {
    vi.stubEnv('VITE_ANALYTICS_HOST', 'https://in.example/');
    vi.spyOn(console, 'info').mockImplementation(() => {});
    calls = [];
    loads = 0;
    accepted.clear();
    fakeLibrary(accepted);
    resetAnalyticsForTests(() => {
      loads += 1;
      return Promise.resolve(client);
    });
    installAnalyticsConsent();
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
    delete (window as unknown as { CookieConsent?: unknown }).CookieConsent;
  });

  const consent = async (type: 'cc:onConsent' | 'cc:onChange') => {
    window.dispatchEvent(new Event(type));
    await setAnalyticsFlags({ enableAnalytics: true, enablePosthog: true });
  };

  it('is not loaded before consent, loads on acceptance and opts out on withdrawal', async () => {
    await setAnalyticsFlags({ enableAnalytics: true, enablePosthog: true });
    await consent('cc:onConsent');
    expect(loads).toBe(0);
    accepted.add('analytics/posthog');
    await consent('cc:onChange');
    expect(loads).toBe(1);
    expect(calls).toEqual(['init wzq_Rb7LmQ2xTn9VkD4sHc8WpJ3yFg6ZaN5eUo1KrX0tMvB https://in.example memory masked', 'in']);
    accepted.clear();
    await consent('cc:onChange');
    expect(calls.at(-1)).toBe('out');
    expect(loads).toBe(1);
  });

  it('never loads on a stored acceptance while the server switches it off', async () => {
    accepted.add('analytics/posthog');
    await setAnalyticsFlags({ enableAnalytics: true, enablePosthog: false });
    window.dispatchEvent(new Event('cc:onConsent'));
    await setAnalyticsFlags({ enableAnalytics: false, enablePosthog: true });
    expect(loads).toBe(0);
    await setAnalyticsFlags({ enableAnalytics: true, enablePosthog: true });
    expect(loads).toBe(1);
    await setAnalyticsFlags({ enableAnalytics: true, enablePosthog: false });
    expect(calls).toEqual([expect.stringMatching(/^init /), 'in', 'out']);
  });

  it('stays unloaded without an ingestion address', async () => {
    vi.stubEnv('VITE_ANALYTICS_HOST', '');
    accepted.add('analytics/posthog');
    await consent('cc:onConsent');
    expect(loads).toBe(0);
  });
});
