// The hosted authentication service: its base address and API key are fixed
// when the web UI is built (VITE_HOSTED_AUTH_URL, VITE_HOSTED_AUTH_KEY) and
// are empty in this build, which switches the hosted refresh grant off.

import { trimTrailingSlash } from '../../../../lib/url.ts';

function envText(name: string): string {
  const value = (import.meta.env as Record<string, string | boolean | undefined>)[name];
  return typeof value === 'string' ? value.trim() : '';
}

export interface HostedAuthSettings {
  baseUrl: string;
  apiKey: string;
}

export function hostedAuthSettings(): HostedAuthSettings {
  return { baseUrl: trimTrailingSlash(envText('VITE_HOSTED_AUTH_URL')), apiKey: envText('VITE_HOSTED_AUTH_KEY') };
}
