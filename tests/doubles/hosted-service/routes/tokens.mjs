// Unsigned JSON Web Tokens and time-based one-time codes (RFC 6238:
// HMAC-SHA1, 30-second steps, six digits) for the sign-in doubles.

import { createHmac, randomBytes, randomUUID } from 'node:crypto';

const base64url = (value) => Buffer.from(value).toString('base64url');

/** An unsigned token ("alg": "none") for `subject`, valid for `lifetimeSeconds` from `nowSeconds`. */
export function unsignedJwt(subject, lifetimeSeconds, nowSeconds = Math.floor(Date.now() / 1000), extra = {}) {
  const header = base64url(JSON.stringify({ alg: 'none', typ: 'JWT' }));
  const payload = base64url(
    JSON.stringify({ sub: subject, iat: nowSeconds, exp: nowSeconds + lifetimeSeconds, jti: randomUUID(), ...extra }),
  );
  return `${header}.${payload}.`;
}

/** The payload of a token, or null. */
export function jwtPayload(token) {
  try {
    return JSON.parse(Buffer.from(String(token).split('.')[1] ?? '', 'base64url').toString('utf8'));
  } catch {
    return null;
  }
}

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

export function randomBase32Secret(bytes = 20) {
  return base32Encode(randomBytes(bytes));
}

export function base32Encode(buffer) {
  let bits = 0;
  let value = 0;
  let out = '';
  for (const byte of buffer) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += ALPHABET[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

export function base32Decode(text) {
  const clean = String(text).toUpperCase().replace(/=+$/, '').replace(/\s+/g, '');
  let bits = 0;
  let value = 0;
  const out = [];
  for (const char of clean) {
    const index = ALPHABET.indexOf(char);
    if (index < 0) throw new Error(`not base32: ${char}`);
    value = (value << 5) | index;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

/** The one-time code of `secret` (base32) for the 30-second step holding `nowMs`. */
export function totp(secret, nowMs = Date.now()) {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(nowMs / 30000)));
  const digest = createHmac('sha1', base32Decode(secret)).update(counter).digest();
  const offset = digest[digest.length - 1] & 15;
  const code = (digest.readUInt32BE(offset) & 0x7fffffff) % 1000000;
  return String(code).padStart(6, '0');
}

/** Whether `code` is the code of this step or of the one before or after. */
export function totpMatches(secret, code, nowMs = Date.now()) {
  return [-1, 0, 1].some((step) => totp(secret, nowMs + step * 30000) === String(code));
}
