// The stored language choice and the priority rule between detection (1),
// the server's default (2) and the user's own choice (3).

export const LANGUAGE_KEY = 'ui-language';
export const LANGUAGE_SOURCE_KEY = 'ui-language-source';

export const PRIORITY = { none: 0, detected: 1, server: 2, user: 3 } as const;

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storedLanguage(): string | null {
  return read(LANGUAGE_KEY);
}

export function storedPriority(): number {
  const value = Number.parseInt(read(LANGUAGE_SOURCE_KEY) ?? '', 10);
  return Number.isFinite(value) ? value : PRIORITY.none;
}

export function storeChoice(code: string, priority: number): void {
  try {
    localStorage.setItem(LANGUAGE_KEY, code);
    localStorage.setItem(LANGUAGE_SOURCE_KEY, String(priority));
  } catch (error) {
    console.warn('[i18n] Could not store the language choice:', error);
  }
}
