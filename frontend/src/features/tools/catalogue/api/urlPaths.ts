// Tool URL paths: which tool a page path opens, and the path a chosen tool
// writes ("/" and the id in hyphenated form, under the UI's base path).

import { TOOL_TABLE, type ToolDefinition } from './toolTable.ts';

/** Every path in the table to its tool id. */
export function aliasTable(table: readonly Pick<ToolDefinition, 'id' | 'paths'>[] = TOOL_TABLE): Map<string, string> {
  const aliases = new Map<string, string>();
  for (const tool of table) for (const path of tool.paths) if (!aliases.has(path)) aliases.set(path, tool.id);
  return aliases;
}

/** pdfTextEditor → "/pdf-text-editor". */
export function toolPath(id: string): string {
  return `/${id.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}`;
}

function stripBase(pathname: string, base: string): string {
  let path = base && (pathname === base || pathname.startsWith(`${base}/`)) ? pathname.slice(base.length) : pathname;
  if (!path.startsWith('/')) path = `/${path}`;
  if (path.length > 1 && path.endsWith('/')) path = path.slice(0, -1);
  return path;
}

/**
 * The tool a location opens: the path in the alias table, else a path that
 * is a tool's hyphenated id, else the query parameter "tool"; each only when
 * the tool is in the registry. Null when none.
 */
export function resolveToolFromLocation(
  location: { pathname: string; search: string },
  base: string,
  isRegistered: (id: string) => boolean,
  aliases: Map<string, string> = aliasTable(),
): string | null {
  const path = stripBase(location.pathname, base);
  const alias = aliases.get(path);
  if (alias !== undefined && isRegistered(alias)) return alias;
  for (const id of TOOL_TABLE.map((tool) => tool.id)) {
    if (toolPath(id) === path && isRegistered(id)) return id;
  }
  const fromQuery = new URLSearchParams(location.search).get('tool');
  if (fromQuery !== null && isRegistered(fromQuery)) return fromQuery;
  return null;
}

/** The address to write: the tool's path (or "/"), keeping other query parameters and dropping "tool". */
export function urlForTool(id: string | null, location: { search: string; hash?: string }, base: string): string {
  const params = new URLSearchParams(location.search);
  params.delete('tool');
  const query = params.toString();
  const path = id === null ? '/' : toolPath(id);
  const full = base ? (path === '/' ? `${base}/` : `${base}${path}`) : path;
  return `${full}${query ? `?${query}` : ''}${location.hash ?? ''}`;
}
