// The page's one localisation, configured when the page loads, before the
// first screen renders.
import { createLocalisation } from './i18n.ts';

export const localisation = createLocalisation();
export const i18n = localisation.i18n;
