// Tool search: exact matches in names, then in search words, then fuzzy
// matches of names, then of search words. Nothing found gives every tool.

import { distance } from 'fastest-levenshtein';
import { subcategoryOrder, type ToolRegistryEntry } from './registry.ts';

/** Lower case, diacritic marks removed, trimmed. */
export function normalise(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{Mn}/gu, '')
    .trim();
}

export function thresholdFor(query: string): number {
  const length = normalise(query).length;
  if (length <= 3) return 40;
  if (length <= 6) return 30;
  return 25;
}

/** How well q matches t, 0 to 100. */
export function fuzzyScore(query: string, text: string): number {
  const q = normalise(query);
  const t = normalise(text);
  if (q === '') return 0;
  const at = t.indexOf(q);
  if (at >= 0) return 100 - at - (t.length - q.length);
  for (const word of t.split(/[^a-z0-9]+/)) {
    if (word !== '' && word.includes(q) && q.length >= 0.6 * word.length) return 80 - (word.length - q.length);
  }
  const d = distance(q, t.slice(0, 64));
  return Math.floor(60 * (1 - d / Math.max(q.length, t.length, 1)));
}

export interface RankedTool<T> {
  tool: T;
  /** The text that matched: the name or a search word. */
  matchedText: string;
  /** Matched through a search word (shown under the name). */
  viaSynonym: boolean;
}

type Rankable = Pick<ToolRegistryEntry, 'id' | 'name' | 'synonyms'>;

export function rankTools<T extends Rankable>(tools: T[], query: string): RankedTool<T>[] {
  const q = normalise(query);
  if (q === '') return tools.map((tool) => ({ tool, matchedText: tool.name, viaSynonym: false }));
  const threshold = thresholdFor(q);
  const a: { tool: T; at: number; length: number }[] = [];
  const b: { tool: T; synonym: string; at: number; length: number }[] = [];
  const rest: T[] = [];
  for (const tool of tools) {
    const name = normalise(tool.name);
    const at = name.indexOf(q);
    if (at >= 0) {
      a.push({ tool, at, length: name.length });
      continue;
    }
    const synonym = tool.synonyms.find((word) => normalise(word).includes(q));
    if (synonym !== undefined) {
      const word = normalise(synonym);
      b.push({ tool, synonym, at: word.indexOf(q), length: word.length });
      continue;
    }
    rest.push(tool);
  }
  a.sort((x, y) => x.at - y.at || x.length - y.length);
  b.sort((x, y) => x.at - y.at || x.length - y.length);
  const c: { tool: T; score: number }[] = [];
  const d: { tool: T; score: number; synonym: string }[] = [];
  for (const tool of rest) {
    const score = fuzzyScore(q, tool.name);
    if (score >= threshold) c.push({ tool, score });
    let best = -Infinity;
    let bestWord = '';
    for (const word of tool.synonyms) {
      const s = fuzzyScore(q, word);
      if (s > best) {
        best = s;
        bestWord = word;
      }
      if (s >= 95) break;
    }
    if (best >= threshold) d.push({ tool, score: best, synonym: bestWord });
  }
  c.sort((x, y) => y.score - x.score);
  d.sort((x, y) => y.score - x.score);
  const seen = new Set<string>();
  const result: RankedTool<T>[] = [];
  const push = (tool: T, matchedText: string, viaSynonym: boolean) => {
    if (seen.has(tool.id)) return;
    seen.add(tool.id);
    result.push({ tool, matchedText, viaSynonym });
  };
  for (const entry of a) push(entry.tool, entry.tool.name, false);
  for (const entry of b) push(entry.tool, entry.synonym, true);
  for (const entry of c) push(entry.tool, entry.tool.name, false);
  for (const entry of d) push(entry.tool, entry.synonym, true);
  if (result.length === 0) return tools.map((tool) => ({ tool, matchedText: tool.name, viaSynonym: false }));
  return result;
}

export interface SearchGroup<T> {
  subcategoryId: string;
  tools: RankedTool<T>[];
}

/** One group per subcategory, in the order the subcategories first occur in the ranking. */
export function searchGroups<T extends Rankable & Pick<ToolRegistryEntry, 'subcategoryId'>>(ranked: RankedTool<T>[]): SearchGroup<T>[] {
  const groups = new Map<string, RankedTool<T>[]>();
  for (const entry of ranked) {
    const list = groups.get(entry.tool.subcategoryId) ?? [];
    list.push(entry);
    groups.set(entry.tool.subcategoryId, list);
  }
  return Array.from(groups, ([subcategoryId, tools]) => ({ subcategoryId, tools }));
}

export { subcategoryOrder };
