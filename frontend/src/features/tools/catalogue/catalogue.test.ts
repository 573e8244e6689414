import { parse } from 'smol-toml';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { publicFile } from '../../../test/pageFiles.ts';
import { computeToolAvailability, disabledStateOf, DISABLED_PREFIX_KEYS, displayableTools, endpointNamesOf } from './api/availability.ts';
import { readFavourites, toggledFavourites, writeFavourites, FAVOURITES_KEY } from './api/favourites.ts';
import { buildRegistry, type Texts, type ToolRegistry } from './api/registry.ts';
import { fuzzyScore, rankTools, searchGroups, thresholdFor } from './api/search.ts';
import { favouriteTools, pickerSections } from './api/sections.ts';
import { SPLIT_ENDPOINTS, TOOL_TABLE } from './api/toolTable.ts';
import { aliasTable, resolveToolFromLocation, toolPath, urlForTool } from './api/urlPaths.ts';

type Table = { [key: string]: string | Table };
let english: Table;
let texts: Texts;
let registry: ToolRegistry;

function lookup(key: string): string | undefined {
  let node: string | Table | undefined = english;
  for (const part of key.split('.')) node = typeof node === 'object' ? node[part] : undefined;
  return typeof node === 'string' ? node : undefined;
}

beforeAll(() => {
  english = parse(publicFile('locales/en-GB/translation.toml')) as Table;
  texts = { t: (key) => lookup(key) ?? key, exists: (key) => lookup(key) !== undefined };
  registry = buildRegistry(texts);
});

describe('the registry', () => {
  it('holds the 28 tools with the multi-tool last, every one with its texts and search words', () => {
    expect(registry.allTools).toHaveLength(28);
    expect(registry.allTools.at(-1)?.id).toBe('multiTool');
    expect(registry.superTools.map((tool) => tool.id)).toEqual(['multiTool']);
    expect(registry.linkTools).toEqual([]);
    for (const tool of registry.allTools) {
      expect(tool.name, tool.id).not.toBe(`home.${tool.id}.title`);
      expect(tool.description, tool.id).not.toBe(`home.${tool.id}.desc`);
      expect(tool.synonyms.length, tool.id).toBeGreaterThan(0);
    }
    expect(registry.getToolById('nope')).toBeNull();
    expect(registry.getToolById('merge')?.name).toBe('Merge');
  });

  it('a tool without tags logs it and has no search words', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bare = buildRegistry({ t: (key) => key, exists: () => false }, [TOOL_TABLE[1]!]);
    expect(bare.allTools[0]!.synonyms).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[Tags] Missing tags for tool: merge');
  });

  it('has the twelve page tools screens and every path once', () => {
    const withScreens = registry.allTools.filter((tool) => tool.hasScreen).map((tool) => tool.id);
    expect(withScreens.sort()).toEqual(
      ['addPageNumbers', 'addPassword', 'compress', 'crop', 'extractPages', 'merge', 'removeBlanks', 'removePages', 'reorganizePages', 'rotate', 'scalePages', 'split'].sort(),
    );
    const paths = TOOL_TABLE.flatMap((tool) => tool.paths);
    expect(new Set(paths).size).toBe(paths.length);
    expect(registry.getToolById('split')?.endpoints).toEqual(SPLIT_ENDPOINTS);
  });
});

describe('availability', () => {
  const healthy = { serverHealthy: true };
  const availability = (endpoints: Parameters<typeof computeToolAvailability>[1]['endpoints'], serverHealthy = true) =>
    computeToolAvailability(registry.allTools, { endpoints, serverHealthy });

  it.each([
    ['enabled missing counts as on', { 'merge-pdfs': { enabled: true, reason: null } }, 'merge', { available: true, reason: null }],
    ['an unlisted endpoint counts as on', {}, 'merge', { available: true, reason: null }],
    ['off with DEPENDENCY', { 'merge-pdfs': { enabled: false, reason: 'DEPENDENCY' } }, 'merge', { available: false, reason: 'missingDependency' }],
    ['off without a reason (CONFIG)', { 'merge-pdfs': { enabled: false, reason: null } }, 'merge', { available: false, reason: 'disabledByAdmin' }],
    ['off with another reason', { 'merge-pdfs': { enabled: false, reason: 'QUOTA' } }, 'merge', { available: false, reason: 'unknown' }],
    ['split with one method left', Object.fromEntries(SPLIT_ENDPOINTS.slice(1).map((name) => [name, { enabled: false, reason: 'CONFIG' }])), 'split', { available: true, reason: null }],
    ['split with none left, one missing a dependency', { ...Object.fromEntries(SPLIT_ENDPOINTS.map((name) => [name, { enabled: false, reason: 'CONFIG' }])), 'auto-split-pdf': { enabled: false, reason: 'DEPENDENCY' } }, 'split', { available: false, reason: 'missingDependency' }],
    ['while the table loads', null, 'merge', { available: true, reason: null }],
  ])('%s', (_case, endpoints, id, expected) => {
    expect(availability(endpoints)[id]).toEqual(expected);
  });

  it('while the server starts, every tool with endpoints waits except Convert and OCR', () => {
    const table = availability({}, false);
    expect(table.merge).toEqual({ available: false, reason: 'backendNotReady' });
    expect(table.convert).toEqual({ available: true, reason: null });
    expect(table.ocr).toEqual({ available: true, reason: null });
    const noEndpoints = computeToolAvailability([{ id: 'x', endpoints: [] }], { endpoints: null, serverHealthy: false });
    expect(noEndpoints.x).toEqual({ available: true, reason: null });
    void healthy;
  });

  it.each([
    ['convert', {}, true, 'comingSoon', 'Coming soon:'],
    ['merge', {}, false, 'backendNotReady', 'Backend starting up — available shortly:'],
    ['merge', { 'merge-pdfs': { enabled: false, reason: 'DEPENDENCY' } }, true, 'missingDependency', 'Unavailable - required tool missing on server:'],
    ['merge', { 'merge-pdfs': { enabled: false, reason: null } }, true, 'disabledByAdmin', 'Disabled by server administrator:'],
    ['merge', { 'merge-pdfs': { enabled: false, reason: 'OTHER' } }, true, 'unknownUnavailable', 'Disabled by server administrator:'],
    ['merge', {}, true, null, null],
    ['multiTool', {}, true, null, null],
  ])('the button of %s: %s, healthy %s → %s', (id, endpoints, serverHealthy, state, prefix) => {
    const tool = registry.getToolById(id)!;
    const disabled = disabledStateOf(tool, availability(endpoints, serverHealthy)[id]);
    expect(disabled).toBe(state);
    expect(disabled === null ? null : lookup(DISABLED_PREFIX_KEYS[disabled])).toBe(prefix);
  });

  it('hiding unavailable tools keeps the ones waiting for the server', () => {
    const table = availability({ 'merge-pdfs': { enabled: false, reason: 'CONFIG' } });
    const shown = displayableTools(registry.allTools, table, true).map((tool) => tool.id);
    expect(shown).not.toContain('merge');
    expect(shown).not.toContain('convert');
    expect(shown).toContain('multiTool');
    const starting = displayableTools(registry.allTools, availability({}, false), true).map((tool) => tool.id);
    expect(starting).toContain('merge');
    expect(starting).toContain('pdfTextEditor');
    expect(displayableTools(registry.allTools, table, false)).toHaveLength(28);
    expect(endpointNamesOf(registry.allTools)).toContain('split-for-poster-print');
  });
});

describe('search', () => {
  it.each([
    ['mereg', 'merge', 36, 30],
    ['mrg', 'merge', 36, 40],
  ])('%s against %s scores %i (threshold %i)', (query, name, score, threshold) => {
    expect(fuzzyScore(query, name)).toBe(score);
    expect(thresholdFor(query)).toBe(threshold);
  });

  it('"mereg" finds Merge; "mrg" does not; nothing matching gives every tool', () => {
    expect(rankTools(registry.allTools, 'mereg').map((entry) => entry.tool.id)).toContain('merge');
    // Nothing reaches its threshold: every tool, unranked (Merge is not picked out).
    expect(rankTools(registry.allTools, 'mrg').map((entry) => entry.tool.id)).toEqual(registry.allTools.map((tool) => tool.id));
    expect(rankTools(registry.allTools, 'qqqqqqqqqqqqqqq').map((entry) => entry.tool.id)).toEqual(registry.allTools.map((tool) => tool.id));
  });

  it('ranks name matches first, by position then length, then search words (shown), ignoring case and accents', () => {
    const ranked = rankTools(registry.allTools, 'PÁGE');
    const ids = ranked.map((entry) => entry.tool.id);
    expect(ids.slice(0, 4)).toEqual(['addPageNumbers', 'removePages', 'scalePages', 'extractPages']);
    const viaWord = rankTools(registry.allTools, 'combine');
    expect(viaWord[0]).toMatchObject({ matchedText: 'combine', viaSynonym: true });
    expect(viaWord[0]!.tool.id).toBe('merge');
  });

  it('groups results by subcategory in order of first appearance', () => {
    const groups = searchGroups(rankTools(registry.allTools, 'remove'));
    expect(groups[0]!.subcategoryId).toBe('removal');
    expect(new Set(groups.map((group) => group.subcategoryId)).size).toBe(groups.length);
  });
});

describe('picker sections', () => {
  it('recommends the recommended tools that can be opened; groups the rest by subcategory in the fixed order', () => {
    const { quick, all } = pickerSections(registry.allTools);
    expect(quick.map((tool) => tool.id)).toEqual(['merge', 'compress', 'multiTool']);
    expect(all.map((group) => group.subcategoryId)).toEqual(['signing', 'documentSecurity', 'pageFormatting', 'extraction', 'removal', 'general']);
    expect(all.find((group) => group.subcategoryId === 'pageFormatting')!.tools.map((tool) => tool.id)).toEqual([
      'crop',
      'rotate',
      'split',
      'reorganizePages',
      'scalePages',
      'addPageNumbers',
    ]);
  });
});

describe('URL paths', () => {
  const registered = (id: string) => registry.getToolById(id) !== null;
  it.each([
    ['/stamp', '', 'addStamp'],
    ['/pdf-to-word', '', 'convert'],
    ['/sanitize', '', null],
    ['/', '?tool=rotate', 'rotate'],
    ['/', '?tool=nope', null],
    ['/pdf-text-editor', '', 'pdfTextEditor'],
    ['/reorganize-pages/', '', 'reorganizePages'],
    ['/remove-blanks', '', 'removeBlanks'],
    ['/app/merge', '', 'merge'],
  ])('%s%s opens %s', (pathname, search, id) => {
    const base = pathname.startsWith('/app') ? '/app' : '';
    expect(resolveToolFromLocation({ pathname, search }, base, registered)).toBe(id);
  });

  it('writes the hyphenated id, keeping other parameters and dropping "tool"', () => {
    expect(toolPath('pdfTextEditor')).toBe('/pdf-text-editor');
    expect(urlForTool('reorganizePages', { search: '?tool=rotate&lang=de' }, '')).toBe('/reorganize-pages?lang=de');
    expect(urlForTool(null, { search: '?tool=rotate' }, '')).toBe('/');
    expect(urlForTool('merge', { search: '' }, '/app')).toBe('/app/merge');
    expect(aliasTable().size).toBe(66);
  });
});

describe('favourites', () => {
  it('starring twice removes; the order is the starring order; bad stored values are ignored', () => {
    let ids = toggledFavourites([], 'rotate');
    ids = toggledFavourites(ids, 'merge');
    ids = toggledFavourites(ids, 'split');
    ids = toggledFavourites(ids, 'merge');
    expect(ids).toEqual(['rotate', 'split']);
    writeFavourites(ids);
    expect(localStorage.getItem(FAVOURITES_KEY)).toBe('["rotate","split"]');
    expect(readFavourites()).toEqual(['rotate', 'split']);
    localStorage.setItem(FAVOURITES_KEY, '{oops');
    expect(readFavourites()).toEqual([]);
    localStorage.setItem(FAVOURITES_KEY, '["merge", 5, "gone"]');
    expect(favouriteTools(readFavourites(), registry.allTools).map((tool) => tool.id)).toEqual(['merge']);
  });
});
