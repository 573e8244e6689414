// The languages the web UI offers, with the names the picker shows.
export const FALLBACK_LANGUAGE = 'en-GB';

export const LANGUAGES: readonly { code: string; name: string }[] = [
  { code: 'en-GB', name: 'English' },
  { code: 'ar-AR', name: 'العربية' },
  { code: 'az-AZ', name: 'Azərbaycan Dili' },
  { code: 'bg-BG', name: 'Български' },
  { code: 'ca-CA', name: 'Català' },
  { code: 'cs-CZ', name: 'Česky' },
  { code: 'da-DK', name: 'Dansk' },
  { code: 'de-DE', name: 'Deutsch' },
  { code: 'el-GR', name: 'Ελληνικά' },
  { code: 'es-ES', name: 'Español' },
  { code: 'eu-ES', name: 'Euskara' },
  { code: 'fa-IR', name: 'فارسی' },
  { code: 'fr-FR', name: 'Français' },
  { code: 'ga-IE', name: 'Gaeilge' },
  { code: 'hi-IN', name: 'हिंदी' },
  { code: 'hr-HR', name: 'Hrvatski' },
  { code: 'hu-HU', name: 'Magyar' },
  { code: 'id-ID', name: 'Bahasa Indonesia' },
  { code: 'it-IT', name: 'Italiano' },
  { code: 'ja-JP', name: '日本語' },
  { code: 'ko-KR', name: '한국어' },
  { code: 'ml-ML', name: 'മലയാളം' },
  { code: 'nl-NL', name: 'Nederlands' },
  { code: 'no-NB', name: 'Norsk' },
  { code: 'pl-PL', name: 'Polski' },
  { code: 'pt-BR', name: 'Português (Brasil)' },
  { code: 'pt-PT', name: 'Português' },
  { code: 'ro-RO', name: 'Română' },
  { code: 'ru-RU', name: 'Русский' },
  { code: 'sk-SK', name: 'Slovensky' },
  { code: 'sl-SI', name: 'Slovenščina' },
  { code: 'sr-LATN-RS', name: 'Srpski' },
  { code: 'sv-SE', name: 'Svenska' },
  { code: 'th-TH', name: 'ไทย' },
  { code: 'tr-TR', name: 'Türkçe' },
  { code: 'uk-UA', name: 'Українська' },
  { code: 'vi-VN', name: 'Tiếng Việt' },
  { code: 'zh-BO', name: 'བོད་ཡིག' },
  { code: 'zh-CN', name: '简体中文' },
  { code: 'zh-TW', name: '繁體中文' },
];

export const LANGUAGE_CODES: readonly string[] = LANGUAGES.map((language) => language.code);

const RIGHT_TO_LEFT = new Set(['ar-AR', 'fa-IR']);

export function isRightToLeft(code: string): boolean {
  return RIGHT_TO_LEFT.has(code);
}

export function languageName(code: string): string {
  return (LANGUAGES.find((language) => language.code === code) ?? LANGUAGES[0]!).name;
}

/** The table's own spelling of a code, compared without regard to case. */
export function tableCode(code: string): string | null {
  const lower = code.toLowerCase();
  return LANGUAGE_CODES.find((known) => known.toLowerCase() === lower) ?? null;
}

/**
 * Matches detected codes to the table, in order: for each, the exact code,
 * else the first code of the same language; "en" and "en-US" count as
 * British English.
 */
export function matchLanguage(candidates: readonly string[]): string | null {
  for (const candidate of candidates) {
    if (candidate === '') continue;
    const code = candidate === 'en' || candidate === 'en-US' ? FALLBACK_LANGUAGE : candidate;
    if (LANGUAGE_CODES.includes(code)) return code;
    const language = code.split(/[-_]/)[0]!.toLowerCase();
    const match = LANGUAGE_CODES.find((known) => known.split('-')[0] === language);
    if (match) return match;
  }
  return null;
}

/** A server's language code in our form: "de_de" becomes "de-DE". */
export function normaliseServerCode(code: string): string {
  const [first = '', ...rest] = code.trim().replace(/_/g, '-').split('-');
  return [first.toLowerCase(), ...rest.map((part) => (part.length <= 3 ? part.toUpperCase() : part))].join('-');
}
