import { Alert, Button, Collapse, Divider, PasswordInput, Stack, Text, TextInput, Title } from '@mantine/core';
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { springAuth } from '../../session/api/springAuthClient.ts';
import { useAuth } from '../../session/components/AuthProvider.tsx';
import { CONFIRM_FROM_LENGTH, validateSignup, type SignupErrors } from '../api/accountRules.ts';
import { usePageMeta } from '../hooks/usePageMeta.ts';
import { AuthLayout } from './AuthLayout.tsx';

const TO_LOGIN_AFTER_MS = 2000;

export function SignupPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { session, loading } = useAuth();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmPassword, setConfirmPassword] = useState('');
  const [errors, setErrors] = useState<SignupErrors>({});
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const redirect = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Set at once, so that a second Enter before the next render sends nothing.
  const running = useRef(false);

  usePageMeta(`${t('signup.title')} - TevkPDF`);

  useEffect(() => {
    if (!loading && session) void navigate('/', { replace: true });
  }, [loading, session, navigate]);
  useEffect(() => () => clearTimeout(redirect.current), []);

  const confirmShown = password.length >= CONFIRM_FROM_LENGTH;
  const changePassword = (value: string) => {
    setPassword(value);
    if (value.length < CONFIRM_FROM_LENGTH) setConfirmPassword('');
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (running.current) return;
    const found = validateSignup({ email, password, confirmPassword });
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setError(null);
    running.current = true;
    setSubmitting(true);
    try {
      const { user, error: failure } = await springAuth.signUp({ email: email.trim(), password });
      if (failure) setError(failure.message);
      else if (user) redirect.current = setTimeout(() => void navigate('/login'), TO_LOGIN_AFTER_MS);
      else setError(t('signup.unknownErrorOccurred'));
    } catch (failure) {
      const text = failure instanceof Error ? failure.message : '';
      setError(text || t('signup.unexpectedError', { message: t('login.unknownError') }));
    } finally {
      running.current = false;
      setSubmitting(false);
    }
  };
  // Enter submits from any field, also while the button is disabled for an empty field.
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void submit();
  };
  const message = (key: string | undefined) => (key ? t(key) : undefined);

  return (
    <AuthLayout>
      <Stack gap="md" data-testid="signup-page">
        <Stack gap={4}>
          <Title order={2}>{t('signup.title')}</Title>
          <Text c="dimmed">{t('signup.subtitle')}</Text>
        </Stack>
        {error && (
          <Alert color="red" variant="light" data-testid="signup-error">
            {error}
          </Alert>
        )}
        <form onSubmit={(event) => void submit(event)} noValidate>
          <Stack gap="sm">
            <TextInput
              label={t('signup.email')}
              placeholder={t('signup.enterEmail')}
              value={email}
              onChange={(event) => setEmail(event.currentTarget.value)}
              onKeyDown={onKey}
              error={message(errors.email)}
              autoComplete="email"
              name="email"
            />
            <PasswordInput
              label={t('signup.password')}
              placeholder={t('signup.enterPassword')}
              value={password}
              onChange={(event) => changePassword(event.currentTarget.value)}
              onKeyDown={onKey}
              error={message(errors.password)}
              autoComplete="new-password"
              name="password"
            />
            <Collapse expanded={confirmShown}>
              <PasswordInput
                label={t('signup.confirmPassword')}
                placeholder={t('signup.confirmPasswordPlaceholder')}
                value={confirmPassword}
                onChange={(event) => setConfirmPassword(event.currentTarget.value)}
                onKeyDown={onKey}
                error={message(errors.confirmPassword)}
                autoComplete="new-password"
                name="confirmPassword"
              />
            </Collapse>
            <Button type="submit" disabled={submitting || !email || !password || !confirmPassword}>
              {submitting ? t('signup.creatingAccount') : t('signup.signUp')}
            </Button>
          </Stack>
        </form>
        <Divider label={t('signup.or')} labelPosition="center" />
        <Button variant="subtle" onClick={() => void navigate('/login')}>
          {t('login.logIn')}
        </Button>
      </Stack>
    </AuthLayout>
  );
}
