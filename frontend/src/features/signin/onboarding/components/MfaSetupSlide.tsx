import { Alert, Button, Group, List, Loader, Stack, Text, TextInput } from '@mantine/core';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { answerText, enableMfa, requestMfaSetup, type MfaSetup } from '../api/onboardingApi.ts';
import { mfaCodeInput } from '../api/passwordRules.ts';
import { MfaQrCode } from './MfaQrCode.tsx';
import { SlideFrame } from './SlideFrame.tsx';

export interface MfaApi {
  setup: () => Promise<MfaSetup>;
  enable: (code: string) => Promise<void>;
}

const defaultApi: MfaApi = { setup: requestMfaSetup, enable: enableMfa };

export interface MfaSetupSlideProps {
  /** MFA is on: the requirement is cleared and the flow moves on. */
  onEnabled: () => void;
  onLogout: () => void;
  api?: MfaApi;
}

/** The forced two-factor setup: QR code and key, then a code from the app to confirm. Leaving it unconfirmed is the orchestrator's to report. */
export function MfaSetupSlide({ onEnabled, onLogout, api = defaultApi }: MfaSetupSlideProps) {
  const { t } = useTranslation();
  const [setup, setSetup] = useState<MfaSetup | null>(null);
  const [loading, setLoading] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [enabled, setEnabled] = useState(false);
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const apiRef = useRef(api);
  const requestSeq = useRef(0);
  const started = useRef(false);

  const load = useCallback(async () => {
    const seq = ++requestSeq.current;
    setLoading(true);
    setError(null);
    setSetup(null);
    try {
      const answer = await apiRef.current.setup();
      if (seq === requestSeq.current) setSetup(answer);
    } catch (failure) {
      if (seq === requestSeq.current) setError(answerText(failure, 'error') ?? t('onboarding.mfa.setupFailed'));
    } finally {
      if (seq === requestSeq.current) setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    // A remount straight after an unmount (StrictMode) keeps the setup it has.
    if (started.current) return;
    started.current = true;
    void load();
  }, [load]);

  const submit = async () => {
    const trimmed = code.trim();
    if (!trimmed) {
      setError(t('onboarding.mfa.enterCode'));
      return;
    }
    setSubmitting(true);
    setError(null);
    try {
      await apiRef.current.enable(trimmed);
      setEnabled(true);
      setNotice(t('onboarding.mfa.enabled'));
      onEnabled();
    } catch (failure) {
      setError(answerText(failure, 'error') ?? t('onboarding.mfa.enableFailed'));
    } finally {
      setSubmitting(false);
    }
  };

  const busy = loading || submitting;
  return (
    <SlideFrame slideId="mfa-setup" title={t('onboarding.mfa.title')} hero="lock" gradient={['#059669', '#0891B2']}>
      <Stack gap="sm">
        <Text>{t('onboarding.mfa.body')}</Text>
        <Text fw={600}>{t('onboarding.mfa.stepByStep')}</Text>
        <List type="ordered" size="sm">
          <List.Item>{t('onboarding.mfa.step1')}</List.Item>
          <List.Item>{t('onboarding.mfa.step2')}</List.Item>
          <List.Item>{t('onboarding.mfa.step3')}</List.Item>
        </List>
        {loading && (
          <Group gap="xs">
            <Loader size="sm" />
            <Text size="sm">{t('onboarding.mfa.generating')}</Text>
          </Group>
        )}
        {setup && (
          <Group align="flex-start" gap="lg">
            <MfaQrCode value={setup.otpauthUri} title={t('onboarding.mfa.qrAlt')} />
            <TextInput
              label={t('onboarding.mfa.setupKey')}
              value={setup.secret}
              readOnly
              styles={{ input: { fontFamily: 'monospace' } }}
              data-testid="mfa-secret"
              style={{ flex: 1 }}
            />
          </Group>
        )}
        <TextInput
          label={t('onboarding.mfa.codeLabel')}
          value={code}
          onChange={(event) => setCode(mfaCodeInput(event.currentTarget.value))}
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={6}
          disabled={enabled}
          data-testid="mfa-code"
        />
        {error && (
          <Text c="red" size="sm" role="alert">
            {error}
          </Text>
        )}
        {notice && <Alert color="green">{notice}</Alert>}
        <Group justify="space-between">
          <Button variant="subtle" color="gray" onClick={onLogout}>
            {t('onboarding.mfa.logout')}
          </Button>
          <Group gap="xs">
            <Button variant="default" onClick={() => void load()} disabled={busy || enabled}>
              {t('onboarding.mfa.regenerate')}
            </Button>
            <Button onClick={() => void submit()} disabled={!setup || enabled || code.length !== 6} loading={submitting} data-testid="mfa-enable">
              {t('onboarding.mfa.enable')}
            </Button>
          </Group>
        </Group>
      </Stack>
    </SlideFrame>
  );
}
