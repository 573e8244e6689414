// Sign-in to a self-hosted server: the session (tokens, refresh, sign-on
// through the system browser), the provider that publishes it, and the
// sign-in, callback, sign-up and invitation pages.

export { accountLogout } from './session/api/accountLogout.ts';
export { AuthService, authService, JWT_AVAILABLE_EVENT } from './session/api/authService.ts';
export { isTokenExpiringSoon } from './session/api/jwt.ts';
export {
  SpringAuthClient,
  springAuth,
  type AuthChangeEvent,
  type AuthError,
  type Session,
  type SessionUser,
} from './session/api/springAuthClient.ts';
export { AuthProvider, useAuth, type AuthContextValue } from './session/components/AuthProvider.tsx';
export { AuthCallbackPage } from './pages/components/AuthCallbackPage.tsx';
export { InvitePage } from './pages/components/InvitePage.tsx';
export { LandingGate } from './pages/components/LandingGate.tsx';
export { LoginPage, factoryPassword } from './pages/components/LoginPage.tsx';
export { SignupPage } from './pages/components/SignupPage.tsx';
export {
  OnboardingOrchestrator,
  TOUR_STATE_EVENT,
  TourOrchestrationProvider,
  WorkbenchTour,
  tourStore,
  useTourOrchestration,
} from './onboarding/index.ts';
export { MobileScannerPage } from './scanner/components/MobileScannerPage.tsx';
