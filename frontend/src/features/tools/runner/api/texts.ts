// The runner's texts: the translation when the page has one, else the English
// text (services run before the translations load, and in tests without them).

import { translate } from '../../../../lib/i18n/translate.ts';

function fill(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (all, name: string) => (name in values ? String(values[name]) : all));
}

export function runnerText(key: string, english: string, values: Record<string, string | number> = {}): string {
  const translated = translate(key, values);
  return translated === key ? fill(english, values) : translated;
}
