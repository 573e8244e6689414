// The page's one localisation, configured when the page loads, before the
// first screen renders, with the React binding of its texts.
import { initReactI18next } from 'react-i18next';
import { createLocalisation } from '../lib/i18n/i18n.ts';

export const localisation = createLocalisation({ plugins: [initReactI18next] });
