// Credentials never reach a log: header values, JSON members and the query of
// pre-signed addresses are replaced before anything is written.

export const MASK = '<masked>';

const SECRET_HEADERS = new Set(['authorization', 'proxy-authorization', 'cookie', 'set-cookie', 'apikey']);
const SECRET_MEMBERS = new Set(['token', 'access_token', 'refresh_token', 'password', 'mfacode']);
const SIGNATURE_PARAMS = new Set(['x-amz-signature', 'signature', 'sig']);

export function isSecretHeader(name: string): boolean {
  return SECRET_HEADERS.has(name.trim().toLowerCase());
}

export function isSecretMember(name: string): boolean {
  return SECRET_MEMBERS.has(name.toLowerCase());
}

/** The value of a header as it may be logged. An authorization keeps its scheme word. */
export function maskHeaderValue(name: string, value: string): string {
  if (!isSecretHeader(name)) return value;
  const lower = name.trim().toLowerCase();
  if (lower === 'authorization' || lower === 'proxy-authorization') {
    const scheme = /^([A-Za-z][A-Za-z0-9-]*)\s+\S/.exec(value.trim());
    if (scheme) return `${scheme[1]} ${MASK}`;
  }
  return MASK;
}

/** A copy of a parsed JSON value with every secret member masked, at any depth. */
export function maskJsonValue(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(maskJsonValue);
  if (value !== null && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value as Record<string, unknown>)) {
      out[key] = isSecretMember(key) && member !== null && member !== undefined ? MASK : maskJsonValue(member);
    }
    return out;
  }
  return value;
}

const SECRET_MEMBER_IN_TEXT =
  /("(?:token|access_token|refresh_token|password|mfaCode)"\s*:\s*)("(?:[^"\\]|\\.)*"?|[^\s,}\]]+)/gi;

/**
 * Masks secret members in text that looks like JSON but cannot be parsed
 * (a body cut short, for instance).
 */
export function maskJsonLikeText(text: string): string {
  return text.replace(SECRET_MEMBER_IN_TEXT, (_all, head: string) => `${head}"${MASK}"`);
}

/** An address as it may be logged: a pre-signed address loses its query and fragment. */
export function maskUrl(url: string): string {
  const query = url.indexOf('?');
  if (query < 0) return url;
  const hash = url.indexOf('#', query);
  const search = url.slice(query + 1, hash < 0 ? undefined : hash);
  for (const pair of search.split('&')) {
    const rawName = pair.split('=')[0] ?? '';
    let name = rawName;
    try {
      name = decodeURIComponent(rawName.replace(/\+/g, ' '));
    } catch {
      // Keep the raw name.
    }
    if (SIGNATURE_PARAMS.has(name.toLowerCase())) return url.slice(0, query);
  }
  return url;
}
