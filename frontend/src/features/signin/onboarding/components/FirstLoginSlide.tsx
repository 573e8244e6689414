import { Alert, Button, PasswordInput, Stack, Text } from '@mantine/core';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { answerText, changePasswordOnLogin } from '../api/onboardingApi.ts';
import { canSubmitPassword, passwordProblem } from '../api/passwordRules.ts';
import { SlideFrame } from './SlideFrame.tsx';

export const SIGN_OUT_DELAY_MS = 1500;

export interface FirstLoginSlideProps {
  username: string;
  usingDefaultCredentials: boolean;
  /** The server's factory-default password, used as the current one while it is the default. */
  defaultPassword: string;
  /** Runs 1500 ms after a successful change: the requirement is cleared and the user signed out. */
  onChanged: () => void;
  submit?: (current: string, next: string, confirm: string) => Promise<void>;
}

/** The forced first-login password change. */
export function FirstLoginSlide({ username, usingDefaultCredentials, defaultPassword, onChanged, submit = changePasswordOnLogin }: FirstLoginSlideProps) {
  const { t } = useTranslation();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // When the change with the built-in password fails, the user's own may
  // differ from it: the field appears so there is a way forward.
  const [askCurrent, setAskCurrent] = useState(!usingDefaultCredentials);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const change = async () => {
    const currentPassword = askCurrent ? current : defaultPassword;
    const problem = passwordProblem(currentPassword, next, confirm);
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await submit(currentPassword, next, confirm);
      showToast({ alertType: 'success', title: t('firstLogin.passwordChangedSuccess') });
      setCurrent('');
      setNext('');
      setConfirm('');
      timer.current = setTimeout(onChanged, SIGN_OUT_DELAY_MS);
    } catch (failure) {
      setError(answerText(failure, 'message') ?? t('firstLogin.passwordChangeFailed'));
      if (!askCurrent) setAskCurrent(true);
      setBusy(false);
    }
  };

  return (
    <SlideFrame slideId="first-login" title={t('onboarding.firstLoginSlide.title')} hero="lock" gradient={['#059669', '#0891B2']}>
      <Stack gap="sm">
        <Alert color="blue" variant="light">
          {t('firstLogin.welcomeMessage')}
        </Alert>
        <Text size="sm">
          {t('firstLogin.loggedInAs')}: <strong>{username}</strong>
        </Text>
        {askCurrent && (
          <PasswordInput
            label={t('firstLogin.currentPassword')}
            placeholder={t('firstLogin.enterCurrentPassword')}
            value={current}
            onChange={(event) => setCurrent(event.currentTarget.value)}
            autoComplete="current-password"
            data-testid="first-login-current"
          />
        )}
        <PasswordInput
          label={t('firstLogin.newPassword')}
          placeholder={t('firstLogin.enterNewPassword')}
          value={next}
          onChange={(event) => setNext(event.currentTarget.value)}
          autoComplete="new-password"
          data-testid="first-login-new"
        />
        <PasswordInput
          label={t('firstLogin.confirmPassword')}
          placeholder={t('firstLogin.reEnterNewPassword')}
          value={confirm}
          onChange={(event) => setConfirm(event.currentTarget.value)}
          autoComplete="new-password"
          data-testid="first-login-confirm"
        />
        {error && (
          <Text c="red" size="sm" role="alert">
            {error}
          </Text>
        )}
        <Button onClick={() => void change()} disabled={!canSubmitPassword(next, confirm)} loading={busy} data-testid="first-login-submit">
          {t('firstLogin.changePassword')}
        </Button>
      </Stack>
    </SlideFrame>
  );
}
