import { Suspense, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Route, Routes } from 'react-router';
import App from './App.tsx';
import { DesktopBootstrap } from './DesktopBootstrap.tsx';
import {
  AuthCallbackPage,
  InvitePage,
  LandingGate,
  LoginPage,
  MobileScannerPage,
  OnboardingOrchestrator,
  SignupPage,
} from '../features/signin/index.ts';
import { StandaloneProviders } from './providers.tsx';

// Shown outside the toolkit's provider (the providers themselves may be what
// is loading), so it is plain markup.
function Loading() {
  const { t, ready } = useTranslation(undefined, { useSuspense: false });
  return (
    <div style={{ height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <span style={{ color: '#868e96', fontSize: 18 }}>{ready ? t('loading') : ''}</span>
    </div>
  );
}

/** A full-height column: the current banner on top, the page below. */
function PageLayout({ children }: { children: ReactNode }) {
  return (
    <div className="page-layout" style={{ display: 'flex', flexDirection: 'column', height: '100%' }}>
      <div style={{ flex: 1, minHeight: 0 }}>{children}</div>
    </div>
  );
}

export function AppRoutes() {
  return (
    <Suspense fallback={<Loading />}>
      <Routes>
        {/* A page for a phone: no desktop start-up, no sign-in. */}
        <Route
          path="/mobile-scanner"
          element={
            <StandaloneProviders>
              <MobileScannerPage />
            </StandaloneProviders>
          }
        />
        <Route
          path="/*"
          element={
            <DesktopBootstrap>
              <PageLayout>
                <Routes>
                  <Route path="/login" element={<LoginPage />} />
                  <Route path="/signup" element={<SignupPage />} />
                  <Route path="/auth/callback" element={<AuthCallbackPage />} />
                  <Route path="/invite/:token" element={<InvitePage />} />
                  <Route
                    path="/*"
                    element={
                      <LandingGate>
                        <App />
                      </LandingGate>
                    }
                  />
                </Routes>
                <OnboardingOrchestrator />
              </PageLayout>
            </DesktopBootstrap>
          }
        />
      </Routes>
    </Suspense>
  );
}
