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

/** The page's path below the base path (what the router matches), beginning with "/". */
export function routePath(pathname: string = window.location.pathname): string {
  const base = basePath();
  const path = base && pathname.startsWith(base) ? pathname.slice(base.length) : pathname;
  return path.startsWith('/') ? path : `/${path}`;
}
