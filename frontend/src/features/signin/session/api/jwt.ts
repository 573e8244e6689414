// The access token is a JSON Web Token. The web UI reads only the numeric
// claims of its payload and never checks the signature (the server does).

/** The payload of a token as a JSON object, or null when it does not decode to one. */
export function decodeJwtPayload(token: string): Record<string, unknown> | null {
  const parts = token.split('.');
  if (parts.length < 2) return null;
  const segment = parts[1] ?? '';
  if (!/^[A-Za-z0-9\-_+/]*={0,2}$/.test(segment)) return null;
  let base64 = segment.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
  if (base64.length % 4 === 1) return null;
  while (base64.length % 4 !== 0) base64 += '=';
  try {
    const binary = atob(base64);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const payload: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return payload !== null && typeof payload === 'object' && !Array.isArray(payload)
      ? (payload as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** A numeric claim (`exp`, `iat`) of the token, or null when absent, not a number or the token does not decode. */
export function numericClaim(token: string, claim: string): number | null {
  const value = decodeJwtPayload(token)?.[claim];
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * Whether the token expires within `leewaySeconds` from `nowMs`. A token that
 * cannot be read, or has no numeric `exp`, counts as expiring.
 */
export function isTokenExpiringSoon(token: string, leewaySeconds = 30, nowMs = Date.now()): boolean {
  if (token.split('.').length < 2) return true;
  const exp = numericClaim(token, 'exp');
  if (exp === null) return true;
  return exp <= Math.floor(nowMs / 1000) + Math.max(0, leewaySeconds);
}

/** When the token expires: `exp` x 1000 when positive, else an hour from now; an unreadable token also gives an hour. */
export function tokenExpiry(token: string, nowMs = Date.now()): { expiresAt: number; expiresIn: number } {
  const exp = numericClaim(token, 'exp');
  const expiresAt = exp !== null && exp > 0 ? exp * 1000 : nowMs + 3600 * 1000;
  return { expiresAt, expiresIn: Math.max(0, Math.floor((expiresAt - nowMs) / 1000)) };
}

export interface SessionTimings {
  checkIntervalMs: number;
  refreshThresholdMs: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/**
 * The session monitor's timings for a token's lifetime (`exp` - `iat`): a
 * check every sixth of it (5 s to 60 s) and a refresh once a quarter of it is
 * left (30 s to 300 s). Null when the token lacks either claim.
 */
export function adaptiveTimings(token: string): SessionTimings | null {
  const exp = numericClaim(token, 'exp');
  const iat = numericClaim(token, 'iat');
  if (exp === null || iat === null || exp <= 0 || iat <= 0) return null;
  const lifetimeMs = (exp - iat) * 1000;
  return {
    checkIntervalMs: clamp(lifetimeMs / 6, 5000, 60000),
    refreshThresholdMs: clamp(lifetimeMs / 4, 30000, 300000),
  };
}
