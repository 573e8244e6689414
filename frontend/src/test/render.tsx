import { MantineProvider, type MantineThemeOverride } from '@mantine/core';
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { createLocalisation, type Localisation } from '../lib/i18n/i18n.ts';
import { LocalisationContext } from '../components/LocalisationContext.tsx';
import { servePublic } from './pageFiles.ts';

/** A localisation reading the real translation files. */
export async function testLocalisation(): Promise<Localisation> {
  const localisation = createLocalisation({ pageFetch: servePublic, plugins: [initReactI18next] });
  await localisation.ready;
  return localisation;
}

export function renderWithToolkit(ui: ReactNode, localisation: Localisation, theme?: MantineThemeOverride) {
  return render(
    <LocalisationContext.Provider value={localisation}>
      <I18nextProvider i18n={localisation.i18n}>
        <MantineProvider theme={theme}>{ui}</MantineProvider>
      </I18nextProvider>
    </LocalisationContext.Provider>,
  );
}
