// Where the edition's hosted service lives. Both values are fixed when the
// web UI is built (Vite env vars) so that tests can point the program at a
// local double of the service.

import { trimTrailingSlash } from '../../../lib/url.ts';

const DEFAULT_HOSTED_BASE_URL = 'https://api.tevkpdf.com';
const DEFAULT_HOSTED_DOMAIN = 'tevkpdf.com';

function envValue(name: string): string | undefined {
  const value = (import.meta.env as Record<string, string | boolean | undefined>)[name];
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

/** The hosted service's base address without trailing "/". */
export function hostedBaseUrl(): string {
  return trimTrailingSlash(envValue('VITE_HOSTED_BASE_URL') ?? DEFAULT_HOSTED_BASE_URL);
}

/** The domain whose hosts count as the hosted service's (for the traffic log). */
export function hostedDomain(): string {
  return (envValue('VITE_HOSTED_DOMAIN') ?? DEFAULT_HOSTED_DOMAIN).replace(/^\.+/, '').toLowerCase();
}

/** The host of the hosted base address, lower case, or "" when the address is not a URL. */
export function hostedHost(): string {
  try {
    return new URL(hostedBaseUrl()).hostname.toLowerCase();
  } catch {
    return '';
  }
}

/** The base address joined with a path that begins with "/". */
export function hostedUrl(path: string): string {
  return hostedBaseUrl() + (path.startsWith('/') ? path : '/' + path);
}

export const PRIVACY_POLICY_PATH = '/static/privacy-policy.htm';
export const TERMS_OF_SERVICE_PATH = '/static/terms-of-service.htm';
