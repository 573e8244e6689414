import { Button, Text } from '@mantine/core';
import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router';
import { useAppConfig } from '../../../backend/index.ts';
import { safeErrorMessage } from '../../../../lib/logs/masking.ts';
import { accountLogout } from '../../session/api/accountLogout.ts';
import { useAuth } from '../../session/components/AuthProvider.tsx';
import { factoryPassword } from '../../pages/components/LoginPage.tsx';
import { DEFAULT_RUNTIME_STATE, bypassRequested, decideOnboarding, moveFlow, type OnboardingConfig, type RuntimeState } from '../api/flow.ts';
import { cancelMfaSetup, fetchRuntimeState } from '../api/onboardingApi.ts';
import {
  clearSessionKeys,
  hasSessionJwt,
  isBypassed,
  isOnboardingCompleted,
  markOnboardingCompleted,
  migrateOnboarding,
  readSessionTourType,
  setBypassed,
  writeSessionTourType,
} from '../api/onboardingStorage.ts';
import { richText } from '../api/richText.tsx';
import { tourStore } from '../api/tourStore.ts';
import { useSelfReportedAdmin } from '../hooks/useSelfReportedAdmin.ts';
import { AnalyticsSlide } from './AnalyticsSlide.tsx';
import { FirstLoginSlide } from './FirstLoginSlide.tsx';
import { MfaSetupSlide } from './MfaSetupSlide.tsx';
import { SlideFrame } from './SlideFrame.tsx';
import { buttonText } from '../api/buttonText.ts';

let migrated = false;

/** Runs once per page: the migration, then the bypass. Answers whether onboarding is bypassed. */
function startOnce(search: string): boolean {
  if (!migrated) {
    migrated = true;
    migrateOnboarding();
  }
  if (bypassRequested(search) || isBypassed()) {
    setBypassed();
    markOnboardingCompleted();
    return true;
  }
  return false;
}

/** First use: the forced slides, the welcome flow and the start of the guided tour. Mounted beside the inner routes. */
export function OnboardingOrchestrator() {
  const { t } = useTranslation();
  const location = useLocation();
  const { config: rawConfig, loading: configLoading, refetch } = useAppConfig();
  const config = rawConfig as OnboardingConfig | null;
  const { session, signOut } = useAuth();
  const [bypass, setBypass] = useState(() => startOnce(location.search));
  const [runtime, setRuntime] = useState<RuntimeState>(() => ({ ...DEFAULT_RUNTIME_STATE, tourType: readSessionTourType() }));
  const [position, dispatch] = useReducer(moveFlow, undefined, () => ({ index: -1, completed: isOnboardingCompleted() }));
  const [analyticsAnswered, setAnalyticsAnswered] = useState(false);
  const tourOpen = useSyncExternalStore(tourStore.subscribe, tourStore.isOpen, tourStore.isOpen);
  const selfReportedAdmin = useSelfReportedAdmin(config);
  const hasJwt = hasSessionJwt();

  useEffect(() => {
    if (!bypass && bypassRequested(location.search)) setBypass(startOnce(location.search));
  }, [bypass, location.search]);

  // The runtime state of a signed-in user: forced password change, MFA.
  const loginOn = !!config && !configLoading && config.enableLogin === true;
  const userKey = session?.user?.id ?? session?.user?.email ?? '';
  useEffect(() => {
    if (!loginOn || !hasJwt) return;
    let live = true;
    fetchRuntimeState()
      .then((state) => live && setRuntime((current) => ({ ...current, ...state })))
      .catch((error: unknown) => console.error('[onboarding] Could not read the account state:', safeErrorMessage(error)));
    return () => {
      live = false;
    };
  }, [loginOn, hasJwt, userKey]);

  const decision = decideOnboarding({
    pathname: location.pathname,
    bypass,
    config,
    configLoading,
    hasJwt,
    selfReportedAdmin,
    runtime,
    position,
    tourOpen,
    analyticsAnswered,
  });
  const stepCount = decision.steps.length;

  useEffect(() => dispatch({ type: 'sync', ready: decision.ready, stepCount }), [decision.ready, stepCount]);
  useEffect(() => {
    if (position.completed) markOnboardingCompleted();
  }, [position.completed]);
  useEffect(() => {
    if (decision.complete) clearSessionKeys();
  }, [decision.complete]);

  const stepCountRef = useRef(stepCount);
  stepCountRef.current = stepCount;
  const complete = useCallback(() => dispatch({ type: 'complete', stepCount: stepCountRef.current }), []);
  const skip = () => dispatch({ type: 'skip', stepCount });
  const updateRuntime = (patch: Partial<RuntimeState>) => {
    if (patch.tourType) writeSessionTourType(patch.tourType);
    setRuntime((current) => ({ ...current, ...patch }));
  };
  const logout = () => void accountLogout(signOut, () => window.location.reload());
  const launchTour = () => {
    updateRuntime({ tourType: 'whatsnew' });
    tourStore.start(complete);
  };

  const { view } = decision;

  // The MFA slide left without enabling gives its pending setup up. Watched
  // here rather than in the slide, which may be unmounted and mounted again
  // while it stays on screen.
  const mfaEnabled = useRef(false);
  const previousView = useRef(view.kind);
  useEffect(() => {
    const left = previousView.current === 'mfa-setup' && view.kind !== 'mfa-setup';
    previousView.current = view.kind;
    if (!left || mfaEnabled.current) return;
    cancelMfaSetup().catch((error: unknown) => console.warn('[onboarding] MFA setup cancel failed:', safeErrorMessage(error)));
  }, [view.kind]);

  switch (view.kind) {
    case 'nothing':
    case 'tour':
      return null;
    case 'analytics':
      return (
        <AnalyticsSlide
          onAnswered={() => {
            // The refetched configuration carries the choice to the consent banner.
            setAnalyticsAnswered(true);
            void refetch();
          }}
        />
      );
    case 'first-login':
      return (
        <FirstLoginSlide
          username={runtime.firstLoginUsername}
          usingDefaultCredentials={runtime.usingDefaultCredentials}
          defaultPassword={factoryPassword()}
          onChanged={() => {
            updateRuntime({ requiresPasswordChange: false });
            logout();
          }}
        />
      );
    case 'mfa-setup':
      return (
        <MfaSetupSlide
          onEnabled={() => {
            mfaEnabled.current = true;
            // The flow shrinks by the MFA step; completing moves past the current one.
            stepCountRef.current = Math.max(0, stepCount - 1);
            updateRuntime({ requiresMfaSetup: false });
            complete();
          }}
          onLogout={logout}
        />
      );
    case 'slide': {
      const dots = { count: view.dotCount, index: view.dotIndex };
      if (view.step === 'welcome') {
        return (
          <SlideFrame
            slideId="welcome"
            title={t('onboarding.welcomeSlide.title')}
            badge={t('onboarding.welcomeSlide.badge')}
            hero="rocket"
            gradient={['#7C3AED', '#EC4899']}
            dots={dots}
            onDismiss={skip}
            right={
              <Button onClick={complete} data-testid="onboarding-next">
                {buttonText(t, 'onboarding.buttons.next')}
              </Button>
            }
          >
            <Text>{richText(t('onboarding.welcomeSlide.body'))}</Text>
          </SlideFrame>
        );
      }
      if (view.step === 'tour-overview') {
        return (
          <SlideFrame
            slideId="tour-overview"
            title={t('onboarding.tourOverview.title')}
            hero="rocket"
            gradient={['#2563EB', '#7C3AED']}
            dots={dots}
            onDismiss={skip}
            left={
              <>
                <Button variant="subtle" aria-label={buttonText(t, 'onboarding.buttons.back')} onClick={() => dispatch({ type: 'prev' })}>
                  <span aria-hidden="true" style={{ display: 'inline-block' }} className="onboarding-back-arrow">
                    ←
                  </span>
                </Button>
                <Button variant="default" onClick={complete} data-testid="onboarding-skip-tour">
                  {buttonText(t, 'onboarding.buttons.skipForNow')}
                </Button>
              </>
            }
            right={
              <Button onClick={launchTour} data-testid="onboarding-show-me-around">
                {buttonText(t, 'onboarding.buttons.showMeAround')}
              </Button>
            }
          >
            <Text>{richText(t('onboarding.tourOverview.body'))}</Text>
          </SlideFrame>
        );
      }
      return null;
    }
  }
}
