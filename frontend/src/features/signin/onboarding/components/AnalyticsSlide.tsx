import { Button, Stack, Text } from '@mantine/core';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { shellFacilities } from '../../../../lib/bridge/shellCommands.ts';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { answerText, updateEnableAnalytics } from '../api/onboardingApi.ts';
import { SlideFrame } from './SlideFrame.tsx';
import { buttonText } from '../api/buttonText.ts';

export const ANALYTICS_DOCS_URL = 'https://docs.tevkpdf.com/analytics';

export interface AnalyticsSlideProps {
  /** Sends the choice; the default posts it to the server. */
  submit?: (enabled: boolean) => Promise<void>;
  /** Runs after the server took the choice (the configuration is fetched again). */
  onAnswered: (enabled: boolean) => void;
}

/** The administrator's analytics choice: not dismissible, one request at a time. */
export function AnalyticsSlide({ submit = updateEnableAnalytics, onAnswered }: AnalyticsSlideProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const choose = async (enabled: boolean) => {
    if (running.current) return;
    running.current = true;
    setBusy(enabled);
    setError(null);
    try {
      await submit(enabled);
      onAnswered(enabled);
    } catch (failure) {
      setError(answerText(failure, 'message') ?? answerText(failure, 'error') ?? (failure instanceof Error && failure.message ? failure.message : t('analytics.unknownError')));
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const learnMore = () => {
    shellFacilities.openInBrowser(ANALYTICS_DOCS_URL).catch((failure: unknown) => {
      console.warn('[onboarding] Could not open the analytics page:', errorMessage(failure));
      window.open(ANALYTICS_DOCS_URL, '_blank', 'noopener,noreferrer');
    });
  };

  return (
    <SlideFrame
      slideId="analytics-choice"
      title={t('analytics.title')}
      hero="analytics"
      gradient={['#0EA5E9', '#6366F1']}
      left={
        <Button variant="default" loading={busy === false} onClick={() => void choose(false)} data-testid="analytics-no">
          {buttonText(t, 'no')}
        </Button>
      }
      right={
        <Button loading={busy === true} onClick={() => void choose(true)} data-testid="analytics-yes">
          {buttonText(t, 'yes')}
        </Button>
      }
    >
      <Stack gap="sm">
        <Text>{t('analytics.paragraph1')}</Text>
        <Text>{t('analytics.paragraph2')}</Text>
        <Button variant="subtle" px={0} onClick={learnMore} style={{ alignSelf: 'flex-start' }}>
          {t('analytics.learnMore')}
        </Button>
        {error && (
          <Text c="red" size="sm" role="alert">
            {error}
          </Text>
        )}
      </Stack>
    </SlideFrame>
  );
}
