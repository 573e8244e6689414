import '@mantine/core/styles.css';
import '@mantine/dropzone/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { BrowserRouter } from 'react-router';
import { LocalisationContext } from '../components/LocalisationContext.tsx';
import { installAnalyticsConsent } from '../features/consent/index.ts';
import { preloadPdfiumEngineFile, preloadPdfiumEngineModule } from '../features/engines/index.ts';
import { basePath } from '../lib/basePath.ts';
import { installFetchLogger } from '../lib/logs/fetchLogger.ts';
import { safeErrorMessage } from '../lib/logs/masking.ts';
import { AppRoutes } from './AppRoutes.tsx';
import { exposeToAutomation } from './automation.ts';
import { localisation } from './localisation.ts';
import { rootErrorOptions } from './rootErrors.ts';
import { connectServices } from './services.ts';

connectServices();
exposeToAutomation();

try {
  installFetchLogger();
} catch (error) {
  console.error('[bootstrap] Failed to install fetch logger:', safeErrorMessage(error));
}

// The analytics client follows the cookie consent; it is not loaded before it.
installAnalyticsConsent();

const container = document.getElementById('root');
if (!container) {
  throw new Error('Root container missing in index.html');
}

createRoot(container, rootErrorOptions).render(
  <StrictMode>
    <LocalisationContext.Provider value={localisation}>
      <I18nextProvider i18n={localisation.i18n}>
        <BrowserRouter basename={basePath() || undefined}>
          <AppRoutes />
        </BrowserRouter>
      </I18nextProvider>
    </LocalisationContext.Provider>
  </StrictMode>,
);

// The viewer's engine layer is loaded while the page starts, beside the first
// render, so that an engine can be created at once when a document comes.
preloadPdfiumEngineFile().catch(() => undefined);
preloadPdfiumEngineModule().catch((error: unknown) => {
  console.warn('[bootstrap] Failed to preload the PDF engine:', safeErrorMessage(error));
});
