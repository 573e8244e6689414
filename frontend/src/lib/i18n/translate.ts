import type { i18n as I18n, TOptions } from 'i18next';

// Services outside React look texts up through the page's localisation,
// registered when it is created.
let current: I18n | null = null;

export function registerTranslator(instance: I18n): void {
  current = instance;
}

export function translate(key: string, values?: TOptions): string {
  return current ? String(current.t(key, values ?? {})) : key;
}
