/// <reference types="node" />
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { parse } from 'smol-toml';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PUBLIC, SOURCES, publicFile, servePublic } from '../../test/pageFiles.ts';
import { createLocalisation, type PageFetch } from './i18n.ts';
import { LANGUAGE_CODES, matchLanguage, normaliseServerCode, tableCode } from './languages.ts';

type Tree = { [key: string]: string | Tree };

function keysOf(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [prefix + key] : keysOf(value, `${prefix}${key}.`),
  );
}

const english = new Set(keysOf(parse(publicFile('locales/en-GB/translation.toml')) as Tree));

describe('translation files', () => {
  const localeDir = PUBLIC + 'locales/';
  const shipped = readdirSync(localeDir);

  it('ship one file per offered language plus bo-CN, which is never offered', () => {
    expect(shipped.sort()).toEqual([...LANGUAGE_CODES, 'bo-CN'].sort());
    expect(LANGUAGE_CODES).toHaveLength(40);
    expect(LANGUAGE_CODES).not.toContain('bo-CN');
  });

  it.each(shipped)('%s parses, holds only strings, and no key English lacks', (code) => {
    const tree = parse(publicFile(`locales/${code}/translation.toml`)) as Tree;
    const keys = keysOf(tree);
    expect(keys.filter((key) => !english.has(key))).toEqual([]);
  });

  it('English holds every key the code looks up', () => {
    const sourceDir = SOURCES;
    const files = (function walk(dir: string): string[] {
      return readdirSync(dir).flatMap((name) => {
        const path = dir + name;
        if (statSync(path).isDirectory()) return name === 'test' ? [] : walk(path + '/');
        return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
      });
    })(sourceDir);
    const used = new Set<string>();
    for (const file of files) {
      for (const match of readFileSync(file, 'utf8').matchAll(/\b(?:t|translate)\(\s*'([A-Za-z0-9_.]+)'/g)) used.add(match[1]!);
    }
    expect(used.size).toBeGreaterThan(5);
    expect([...used].filter((key) => !english.has(key))).toEqual([]);
  });
});

describe('language codes', () => {
  it.each([
    [['en-US'], 'en-GB'],
    [['en'], 'en-GB'],
    [['de'], 'de-DE'],
    [['pt-PT', 'de'], 'pt-PT'],
    [['de', 'en-GB'], 'de-DE'],
    [['pt'], 'pt-BR'],
    [['xx-YY', 'fr-CA'], 'fr-FR'],
    [['sr'], 'sr-LATN-RS'],
    [['xx'], null],
  ])('%o matches %s', (candidates, expected) => {
    expect(matchLanguage(candidates)).toBe(expected);
  });

  it.each([
    ['de_de', 'de-DE', 'de-DE'],
    ['sr-latn-rs', 'sr-latn-RS', 'sr-LATN-RS'],
    ['sr_LATN_RS', 'sr-LATN-RS', 'sr-LATN-RS'],
    ['ZH_cn', 'zh-CN', 'zh-CN'],
    ['bo-CN', 'bo-CN', null],
  ])('server code %s is %s, table code %s', (code, normalised, inTable) => {
    expect(normaliseServerCode(code)).toBe(normalised);
    expect(tableCode(normaliseServerCode(code))).toBe(inTable);
  });
});

describe('choosing the language', () => {
  let fetched: string[];
  let browser: string[];
  const pageFetch: PageFetch = vi.fn(async (url: string) => {
    fetched.push(url);
    if (url === '/locales/fr-FR/translation.toml') return new Response('[rightRail]\nlanguage = "Langue"\n');
    return servePublic(url);
  });

  beforeEach(() => {
    fetched = [];
    browser = ['en-US'];
    vi.spyOn(navigator, 'languages', 'get').mockImplementation(() => browser);
    document.documentElement.lang = 'en-GB';
  });
  afterEach(() => {
    document.documentElement.removeAttribute('dir');
  });

  async function start(stored: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const localisation = createLocalisation({ pageFetch });
    await localisation.ready;
    return localisation;
  }
  const stored = () => [localStorage.getItem('ui-language'), localStorage.getItem('ui-language-source')];

  it('a first start in an en-US browser stores en-GB with priority 1 and loads only English', async () => {
    const { i18n } = await start();
    expect(i18n.language).toBe('en-GB');
    expect(stored()).toEqual(['en-GB', '1']);
    expect(fetched).toEqual(['/locales/en-GB/translation.toml']);
    expect(i18n.t('backendHealth.online')).toBe('Backend Online');
  });

  it('a browser set to "de" starts in de-DE', async () => {
    browser = ['de'];
    const { i18n } = await start();
    expect(i18n.language).toBe('de-DE');
    expect(fetched).toContain('/locales/de-DE/translation.toml');
  });

  it('a stored choice outside the table is matched like a detected one', async () => {
    const { i18n } = await start({ 'ui-language': 'fr' });
    expect(i18n.language).toBe('fr-FR');
  });

  it('falls back to English per key and to the caller’s default text after that', async () => {
    const { i18n } = await start({ 'ui-language': 'fr-FR', 'ui-language-source': '3' });
    expect(i18n.t('rightRail.language')).toBe('Langue');
    expect(i18n.t('backendHealth.offline')).toBe('Backend Offline');
    expect(i18n.t('no.such.key', 'Default text')).toBe('Default text');
  });

  it.each([
    ['ar-AR', 'rtl'],
    ['fa-IR', 'rtl'],
    ['de-DE', 'ltr'],
  ])('%s sets the page direction %s and its language', async (code, dir) => {
    const localisation = await start();
    await localisation.setUserLanguage(code);
    expect([document.documentElement.dir, document.documentElement.lang]).toEqual([dir, code]);
    expect(stored()).toEqual([code, '3']);
  });

  it.each([
    ['a fresh profile takes the server default', {}, null, 'de_DE', 'de-DE', '2'],
    ['the user’s choice outranks the server default', { 'ui-language': 'fr-FR', 'ui-language-source': '3' }, null, 'de_DE', 'fr-FR', '3'],
    ['an unknown default changes nothing', {}, null, 'xx_XX', 'en-GB', '1'],
    ['a default in the list outranks detection', { 'ui-language': 'it-IT', 'ui-language-source': '1' }, ['fr-FR', 'de-DE', 'it-IT'], 'de-DE', 'de-DE', '2'],
    ['a default outside the list is not applied', { 'ui-language': 'it-IT', 'ui-language-source': '1' }, ['fr-FR', 'it-IT'], 'es-ES', 'it-IT', '1'],
    ['any stored priority outranks the list fallback', { 'ui-language': 'it-IT', 'ui-language-source': '1' }, ['fr-FR', 'de-DE'], 'es-ES', 'it-IT', '1'],
    ['a list naming no known language changes nothing', {}, ['xx-XX'], 'de-DE', 'en-GB', '1'],
  ])('%s', async (_name, storage, languages, defaultLocale, language, source) => {
    const localisation = await start(storage);
    localisation.applyServerLanguageSettings(languages, defaultLocale);
    await vi.waitFor(() => expect(stored()).toEqual([language, source]));
    expect(localisation.i18n.language).toBe(language);
  });

  it('a server list narrows the offered languages and picks the fallback', async () => {
    const localisation = await start({ 'ui-language': 'it-IT', 'ui-language-source': '1' });
    localisation.applyServerLanguageSettings(['fr_FR', 'de-DE'], 'es-ES');
    expect(localisation.supportedLanguages()).toEqual(['fr-FR', 'de-DE']);
    expect(localisation.i18n.options.fallbackLng).toBe('fr-FR');
  });

  it('with no priority stored the list fallback is applied', async () => {
    localStorage.clear();
    const localisation = createLocalisation({ pageFetch });
    localStorage.removeItem('ui-language-source');
    localisation.applyServerLanguageSettings(['fr-FR', 'de-DE'], 'de-DE');
    await vi.waitFor(() => expect(localisation.i18n.language).toBe('de-DE'));
  });

  it('a file that cannot be fetched leaves English in place', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { i18n } = await start({ 'ui-language': 'de-DE' });
    vi.mocked(pageFetch).mockImplementationOnce(async () => new Response('', { status: 404 }));
    await i18n.reloadResources(['de-DE']);
    expect(warn).toHaveBeenCalledWith('[i18n]', 'Failed to load translation file: /locales/de-DE/translation.toml (404)');
    expect(i18n.t('backendHealth.online')).toBe('Backend Online');
  });
});
