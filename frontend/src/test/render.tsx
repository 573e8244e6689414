import { MantineProvider } from '@mantine/core';
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createLocalisation, type Localisation } from '../localisation/i18n.ts';
import { LocalisationContext } from '../localisation/LocalisationContext.tsx';
import { servePublic } from './pageFiles.ts';

/** A localisation reading the real translation files. */
export async function testLocalisation(): Promise<Localisation> {
  const localisation = createLocalisation({ pageFetch: servePublic });
  await localisation.ready;
  return localisation;
}

export function renderWithToolkit(ui: ReactNode, localisation: Localisation) {
  return render(
    <LocalisationContext.Provider value={localisation}>
      <I18nextProvider i18n={localisation.i18n}>
        <MantineProvider>{ui}</MantineProvider>
      </I18nextProvider>
    </LocalisationContext.Provider>,
  );
}
