// The en-GB texts for services that look texts up outside React, in suites
// that run without a page (node): a bare i18next instance over the shipped file.
import i18next from 'i18next';
import { parse } from 'smol-toml';
import { registerTranslator } from '../lib/i18n/translate.ts';
import { publicFile } from './pageFiles.ts';

export async function useEnglishTexts(): Promise<void> {
  const instance = i18next.createInstance();
  await instance.init({
    lng: 'en-GB',
    resources: { 'en-GB': { translation: parse(publicFile('locales/en-GB/translation.toml')) } },
    interpolation: { escapeValue: false },
  });
  registerTranslator(instance);
}
