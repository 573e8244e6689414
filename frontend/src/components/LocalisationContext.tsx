import { createContext, useContext } from 'react';
import type { Localisation } from '../lib/i18n/i18n.ts';

export const LocalisationContext = createContext<Localisation | null>(null);

export function useLocalisation(): Localisation {
  const localisation = useContext(LocalisationContext);
  if (!localisation) throw new Error('useLocalisation must be used within LocalisationContext');
  return localisation;
}
