// The web UI's base path, from the page's <base> element: its href without
// one trailing "/", with "." and "/" meaning the root (an empty base path).
export function basePathFrom(href: string | null): string {
  let value = href === null || href.includes('%BASE_URL%') ? './' : href;
  if (value.endsWith('/')) value = value.slice(0, -1);
  return value === '.' || value === '/' ? '' : value;
}

export function basePath(): string {
  const base = typeof document === 'undefined' ? null : document.querySelector('base');
  return basePathFrom(base?.getAttribute('href') ?? null);
}

/** An asset's address under the base path. */
export function assetPath(path: string): string {
  return `${basePath()}/${path.replace(/^\//, '')}`;
}
