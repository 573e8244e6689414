// Credentials never reach a log. Where the structure is known, secrets are
// masked by name: header values, JSON members at any depth, form and query
// parameters, and the whole query of a pre-signed address. Every log entry
// then goes through `maskText`, which finds the same secrets by pattern in
// free text (error messages, bodies that are not JSON, composed lines).
//
// Names are compared exactly, without regard to case; a name that merely
// contains one of them (zipcode, tokenizer) is not a secret.

export const MASK = '<masked>';

const SECRET_HEADERS = new Set(['authorization', 'proxy-authorization', 'cookie', 'set-cookie', 'apikey', 'x-api-key']);

/** Member, form and query parameter names whose values are secrets. */
const SECRET_NAMES = new Set([
  'token',
  'access_token',
  'accesstoken',
  'refresh_token',
  'refreshtoken',
  'id_token',
  'idtoken',
  'provider_token',
  'provider_refresh_token',
  'client_secret',
  'clientsecret',
  'password',
  'ownerpassword',
  'mfacode',
  'code',
  'apikey',
  'api_key',
  'x-api-key',
  // A two-factor setup's shared key, also inside its otpauth: address.
  'secret',
  'otpauthuri',
]);

/** Query parameters of a pre-signed address: its whole query is a credential. */
const SIGNATURE_PARAMS = new Set(['x-amz-signature', 'x-amz-credential', 'x-amz-security-token', 'signature', 'sig']);

export function isSecretHeader(name: string): boolean {
  return SECRET_HEADERS.has(name.trim().toLowerCase());
}

export function isSecretMember(name: string): boolean {
  return SECRET_NAMES.has(name.trim().toLowerCase());
}

/**
 * Whether a member's value is masked. A numeric `code` is a status (the
 * hosted service answers {code: 0, …}), not a credential.
 */
function masksValue(name: string, value: unknown): boolean {
  if (!isSecretMember(name) || value === null || value === undefined) return false;
  return !(name.trim().toLowerCase() === 'code' && typeof value === 'number');
}

/** The value of a header as it may be logged. An authorization keeps its scheme word. */
export function maskHeaderValue(name: string, value: string): string {
  if (!isSecretHeader(name)) return maskText(value);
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
      out[key] = masksValue(key, member) ? MASK : maskJsonValue(member);
    }
    return out;
  }
  return typeof value === 'string' ? maskText(value) : value;
}

/** A form or query parameter's value as it may be logged. */
export function maskParamValue(name: string, value: string): string {
  return isSecretMember(name) ? MASK : maskText(value);
}

function decodeName(raw: string): string {
  try {
    return decodeURIComponent(raw.replace(/\+/g, ' '));
  } catch {
    return raw;
  }
}

function maskPairs(pairs: string): string {
  return pairs
    .split('&')
    .map((pair) => {
      const equals = pair.indexOf('=');
      return equals > 0 && isSecretMember(decodeName(pair.slice(0, equals))) ? `${pair.slice(0, equals + 1)}${MASK}` : pair;
    })
    .join('&');
}

/**
 * An address as it may be logged: a pre-signed address loses its query and
 * fragment; otherwise the values of secret parameters in its query and
 * fragment are masked.
 */
export function maskUrl(url: string): string {
  const hash = url.indexOf('#');
  const query = url.indexOf('?');
  const hasQuery = query >= 0 && (hash < 0 || query < hash);
  const search = hasQuery ? url.slice(query + 1, hash < 0 ? undefined : hash) : '';
  if (search.split('&').some((pair) => SIGNATURE_PARAMS.has(decodeName(pair.split('=')[0] ?? '').toLowerCase()))) {
    return url.slice(0, query);
  }
  const end = hash < 0 ? url.length : hash;
  const head = hasQuery ? url.slice(0, query + 1) + maskPairs(search) : url.slice(0, end);
  return hash < 0 ? head : `${head}#${maskPairs(url.slice(hash + 1))}`;
}

/** A body given as text that has the form of URL-encoded parameters, or null. */
function maskUrlEncoded(text: string): string | null {
  if (!/^[^\s=&]+=[^\s&]*(?:&[^\s=&]+=[^\s&]*)*$/.test(text)) return null;
  return maskPairs(text);
}

const NAME_ALTERNATIVES = Array.from(SECRET_NAMES)
  .sort((a, b) => b.length - a.length)
  .join('|');

// A two-factor enrolment address carries the shared key: masked whole.
const OTPAUTH_IN_TEXT = /\botpauth:\/\/[^\s"'<>(){}]+/gi;
// Addresses anywhere in a text.
const URL_IN_TEXT = /\bhttps?:\/\/[^\s"'<>(){}]+/gi;
// "Authorization: …" and the like, to the end of the line.
const HEADER_LINE = /^([ \t]*)(authorization|proxy-authorization|cookie|set-cookie|apikey|x-api-key)([ \t]*:[ \t]*)(.*)$/gim;
// A bearer token written out anywhere.
const BEARER = /\bBearer\s+(?!<masked>)[A-Za-z0-9\-._~+/]+=*/g;
// A JSON member, possibly in a text cut short: "name": "value" or "name": value.
const JSON_MEMBER = new RegExp(`("(?:${NAME_ALTERNATIVES})"\\s*:\\s*)("(?:[^"\\\\]|\\\\.)*"?|[^\\s,}\\]]+)`, 'gi');
// name=value as in a query, a fragment, a URL-encoded body or a cookie. A
// "code" counts only inside a query or fragment ("?code=", "&code=",
// "#code="): "code=7" in a message is a status.
const PAIR = new RegExp(`(^|[?&#;\\s,])(${NAME_ALTERNATIVES})=([^&#\\s;,"'<>]*)`, 'gi');

/** Masks every secret this module knows by pattern in a free text. */
export function maskText(text: string): string {
  const encoded = maskUrlEncoded(text);
  if (encoded !== null) return encoded;
  return text
    .replace(OTPAUTH_IN_TEXT, MASK)
    .replace(URL_IN_TEXT, (url) => maskUrl(url))
    .replace(HEADER_LINE, (_all, indent: string, name: string, separator: string, value: string) =>
      value === MASK || value.endsWith(` ${MASK}`) ? `${indent}${name}${separator}${value}` : `${indent}${name}${separator}${maskHeaderValue(name, value)}`,
    )
    .replace(BEARER, `Bearer ${MASK}`)
    .replace(JSON_MEMBER, (all, head: string, value: string) => {
      if (value === 'null' || (/^"code"/i.test(head) && /^-?\d/.test(value))) return all;
      return value === `"${MASK}"` ? all : `${head}"${MASK}"`;
    })
    .replace(PAIR, (all, before: string, name: string, value: string) => {
      if (name.toLowerCase() === 'code' && !['?', '&', '#'].includes(before)) return all;
      return value === MASK || value === '' ? all : `${before}${name}=${MASK}`;
    });
}

/** The message of anything thrown, masked, for a log line. */
export function safeErrorMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  return maskText(message);
}
