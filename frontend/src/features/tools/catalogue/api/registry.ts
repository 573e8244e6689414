// The tool registry: one record per tool, with its translated texts and
// search words, in the table's order with the multi-tool last.

import { MULTI_TOOL, READ_TOOL, SUBCATEGORIES, TOOL_TABLE, UNKNOWN_SUBCATEGORY_COLOUR, type ToolDefinition } from './toolTable.ts';

export interface ToolRegistryEntry extends ToolDefinition {
  name: string;
  description: string;
  synonyms: string[];
  /** The tool has a settings screen that has landed. */
  hasScreen: boolean;
}

export interface Texts {
  t(key: string): string;
  exists(key: string): boolean;
}

export interface ToolRegistry {
  allTools: ToolRegistryEntry[];
  regularTools: ToolRegistryEntry[];
  superTools: ToolRegistryEntry[];
  linkTools: ToolRegistryEntry[];
  getToolById(id: string): ToolRegistryEntry | null;
}

/** "home.<id>.tags" (else "<id>.tags") split at commas, trimmed, empty items dropped. */
export function synonymsOf(id: string, texts: Texts): string[] {
  const key = texts.exists(`home.${id}.tags`) ? `home.${id}.tags` : texts.exists(`${id}.tags`) ? `${id}.tags` : null;
  if (!key) {
    console.warn(`[Tags] Missing tags for tool: ${id}`);
    return [];
  }
  return texts
    .t(key)
    .split(',')
    .map((word) => word.trim())
    .filter((word) => word !== '');
}

export function buildRegistry(texts: Texts, table: readonly ToolDefinition[] = TOOL_TABLE): ToolRegistry {
  const entries = table.map<ToolRegistryEntry>((definition) => ({
    ...definition,
    name: texts.t(`home.${definition.id}.title`),
    description: texts.t(`home.${definition.id}.desc`),
    synonyms: synonymsOf(definition.id, texts),
    hasScreen: definition.screen !== undefined,
  }));
  const allTools = [...entries.filter((tool) => tool.id !== MULTI_TOOL), ...entries.filter((tool) => tool.id === MULTI_TOOL)];
  const byId = new Map(allTools.map((tool) => [tool.id, tool]));
  return {
    allTools,
    regularTools: allTools.filter((tool) => tool.id !== MULTI_TOOL && !tool.link),
    superTools: allTools.filter((tool) => tool.id === MULTI_TOOL),
    linkTools: allTools.filter((tool) => tool.link !== undefined),
    getToolById: (id) => byId.get(id) ?? null,
  };
}

/** Whether a tool can be opened at all: a screen, a link, or the reader and multi-tool. */
export function isOpenable(tool: Pick<ToolRegistryEntry, 'id' | 'hasScreen' | 'link'>): boolean {
  return tool.hasScreen || tool.link !== undefined || tool.id === READ_TOOL || tool.id === MULTI_TOOL;
}

export function subcategoryOrder(id: string): number {
  const index = SUBCATEGORIES.findIndex((entry) => entry.id === id);
  return index < 0 ? SUBCATEGORIES.length : index;
}

export function subcategoryColour(id: string): string {
  return SUBCATEGORIES.find((entry) => entry.id === id)?.colour ?? UNKNOWN_SUBCATEGORY_COLOUR;
}
