import type { TFunction } from 'i18next';

/** A slide button's text: its key's translation, else the key's last dot-separated segment. */
export function buttonText(t: TFunction, key: string): string {
  return t(key, { defaultValue: key.split('.').pop() ?? key });
}
