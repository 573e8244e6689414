// Reading the parameters of a link that comes back from the system browser.

/**
 * The link's parameters: looked up first in its fragment (read as a query),
 * then in its query. Fails when the link is not a URL.
 */
export function linkParams(link: string): (name: string) => string | null {
  const url = new URL(link);
  const fragment = new URLSearchParams(url.hash.replace(/^#/, ''));
  const query = url.searchParams;
  return (name) => (fragment.has(name) ? fragment.get(name) : query.get(name));
}

/** An address as a log may show it: without query and fragment. */
export function addressForLog(address: string): string {
  const cut = address.search(/[?#]/);
  return cut < 0 ? address : address.slice(0, cut);
}
