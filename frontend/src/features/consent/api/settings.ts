// Build settings of the two outside services. An empty address switches that
// service off; the project key and pixel id are public identifiers.

const DEFAULT_ANALYTICS_KEY = 'wzq_Rb7LmQ2xTn9VkD4sHc8WpJ3yFg6ZaN5eUo1KrX0tMvB';
const DEFAULT_PIXEL_ID = '5e9b2a71-c4d0-4f63-a8e2-91d7c0b4f5a6';

function envText(name: string): string {
  const value = (import.meta.env as Record<string, string | boolean | undefined>)[name];
  return typeof value === 'string' ? value.trim() : '';
}

function withoutTrailingSlashes(value: string): string {
  return value.replace(/\/+$/, '');
}

export interface AnalyticsSettings {
  /** Project key of the product-analytics client. */
  key: string;
  /** Ingestion address; empty: the client is never loaded. */
  host: string;
}

export interface PixelSettings {
  id: string;
  /** The pixel service's address; empty: no pixel is ever requested. */
  address: string;
}

export function analyticsSettings(): AnalyticsSettings {
  return {
    key: envText('VITE_ANALYTICS_KEY') || DEFAULT_ANALYTICS_KEY,
    host: withoutTrailingSlashes(envText('VITE_ANALYTICS_HOST')),
  };
}

export function pixelSettings(): PixelSettings {
  return {
    id: envText('VITE_PIXEL_ID') || DEFAULT_PIXEL_ID,
    address: withoutTrailingSlashes(envText('VITE_PIXEL_URL')),
  };
}
