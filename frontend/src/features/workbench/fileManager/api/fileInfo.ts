// Plain facts about a file for lists and cards: its extension and its tool chain.

import type { ToolOperation } from '../../../files/index.ts';

/** The lower-case extension of a name; empty without one. */
export function extensionOf(name: string): string {
  const last = name.split(/[\\/]/).pop() ?? '';
  const dot = last.lastIndexOf('.');
  return dot > 0 ? last.slice(dot + 1).toLowerCase() : '';
}

/** Archives that "Unzip" is offered for: comic-book archives are left alone. */
export function isUnzippable(name: string, isArchive: boolean): boolean {
  const extension = extensionOf(name);
  return isArchive && extension !== 'cbz' && extension !== 'cbr';
}

/** "first → last", or "first → +n → last" for more than two tools. */
export function toolChainText(history: readonly ToolOperation[], nameOf: (toolId: string) => string): string {
  const names = history.map((operation) => nameOf(operation.toolId));
  if (names.length <= 2) return names.join(' → ');
  return `${names[0]} → +${names.length - 2} → ${names[names.length - 1]}`;
}
