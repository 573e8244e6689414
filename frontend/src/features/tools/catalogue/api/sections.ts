// The picker's sections: the recommended tools ("quick") and every other tool
// grouped by subcategory ("all"), plus the favourites.

import { isOpenable, subcategoryOrder, type ToolRegistryEntry } from './registry.ts';

export interface SubcategoryGroup<T> {
  subcategoryId: string;
  tools: T[];
}

export interface PickerSections<T> {
  quick: T[];
  all: SubcategoryGroup<T>[];
}

type Sectionable = Pick<ToolRegistryEntry, 'id' | 'categoryId' | 'subcategoryId' | 'hasScreen' | 'link'>;

/** The tool that is never shown in the picker. */
const NEVER_SHOWN = new Set(['automate']);

export function pickerSections<T extends Sectionable>(tools: T[], subcategoryName: (id: string) => string = (id) => id): PickerSections<T> {
  const shown = tools.filter((tool) => !NEVER_SHOWN.has(tool.id));
  const quick = shown.filter((tool) => tool.categoryId === 'recommendedTools' && isOpenable(tool));
  const grouped = new Map<string, T[]>();
  for (const tool of shown) {
    if (tool.categoryId === 'recommendedTools') continue;
    const list = grouped.get(tool.subcategoryId) ?? [];
    list.push(tool);
    grouped.set(tool.subcategoryId, list);
  }
  const all = Array.from(grouped, ([subcategoryId, list]) => ({ subcategoryId, tools: list })).sort(
    (x, y) =>
      subcategoryOrder(x.subcategoryId) - subcategoryOrder(y.subcategoryId) ||
      subcategoryName(x.subcategoryId).localeCompare(subcategoryName(y.subcategoryId)),
  );
  return { quick, all };
}

/** The favourites in starring order that are shown and can be opened. */
export function favouriteTools<T extends Sectionable>(favourites: string[], tools: T[]): T[] {
  const byId = new Map(tools.map((tool) => [tool.id, tool]));
  return favourites.map((id) => byId.get(id)).filter((tool): tool is T => tool !== undefined && isOpenable(tool));
}

/** "DOCUMENT security" → "Document Security". */
export function capitaliseWords(text: string): string {
  return text
    .split(/(\s+)/)
    .map((part) => (/\s/.test(part) || part === '' ? part : part[0]!.toUpperCase() + part.slice(1).toLowerCase()))
    .join('');
}
