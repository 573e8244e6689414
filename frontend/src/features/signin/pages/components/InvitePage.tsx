import { Alert, Anchor, Button, Loader, Paper, PasswordInput, Stack, Text, TextInput, Title } from '@mantine/core';
import { useEffect, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import { expiryParts, validateInvite } from '../api/accountRules.ts';
import { acceptInvitation, invitationErrorText, validateInvitation, type Invitation } from '../api/invitations.ts';
import { usePageMeta } from '../hooks/usePageMeta.ts';
import { AuthLayout } from './AuthLayout.tsx';

type Validation = { state: 'checking' } | { state: 'invalid'; error: string } | { state: 'valid'; invitation: Invitation };

export function InvitePage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const { token } = useParams();
  const [validation, setValidation] = useState<Validation>(() =>
    token ? { state: 'checking' } : { state: 'invalid', error: t('invite.invalidToken') },
  );
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmPassword, setConfirmPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  usePageMeta(`${t(validation.state === 'valid' ? 'invite.welcome' : 'invite.validating')} - TevkPDF`);

  useEffect(() => {
    if (!token) return;
    let live = true;
    validateInvitation(token)
      .then((invitation) => live && setValidation({ state: 'valid', invitation }))
      .catch((failure: unknown) => {
        if (live) setValidation({ state: 'invalid', error: invitationErrorText(failure) ?? t('invite.validationError') });
      });
    return () => {
      live = false;
    };
  }, [token, t]);

  if (validation.state === 'checking') {
    return (
      <AuthLayout>
        <Stack align="center" gap="sm" data-testid="invite-validating">
          <Loader />
          <Title order={3}>{t('invite.validating')}</Title>
        </Stack>
      </AuthLayout>
    );
  }
  if (validation.state === 'invalid') {
    return (
      <AuthLayout>
        <Stack gap="md" data-testid="invite-invalid">
          <Title order={2}>{t('invite.invalidInvitation')}</Title>
          <Alert color="red" variant="light">
            {validation.error}
          </Alert>
          <Button onClick={() => void navigate('/login')} style={{ alignSelf: 'flex-start' }}>
            {t('invite.goToLogin')}
          </Button>
        </Stack>
      </AuthLayout>
    );
  }

  const { invitation } = validation;
  const expiry = expiryParts(invitation.expiresAt, i18n.language);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = validateInvite(invitation.emailRequired, email, password, confirmPassword);
    if (problem) {
      setError(t(problem));
      return;
    }
    setError(null);
    setSubmitting(true);
    try {
      await acceptInvitation(token ?? '', password, invitation.emailRequired ? email : null);
      void navigate('/login?messageType=accountCreated');
    } catch (failure) {
      setError(invitationErrorText(failure) ?? t('invite.acceptError'));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <AuthLayout>
      <Stack gap="md" data-testid="invite-page">
        <Stack gap={4}>
          <Title order={2}>{t('invite.welcomeTitle')}</Title>
          <Text c="dimmed">{t('invite.welcomeSubtitle')}</Text>
        </Stack>
        {invitation.email && (
          <Paper withBorder p="sm" radius="md" data-testid="invite-account">
            <Text size="xs" tt="uppercase" c="dimmed">
              {t('invite.accountFor')}
            </Text>
            <Text fw={600}>{invitation.email}</Text>
            {expiry && (
              <Text size="sm" c="dimmed">
                {t('invite.linkExpires')}: {expiry.date} {t('invite.at')} {expiry.time}
              </Text>
            )}
          </Paper>
        )}
        {error && (
          <Alert color="red" variant="light" data-testid="invite-error">
            {error}
          </Alert>
        )}
        <form onSubmit={(event) => void submit(event)} noValidate>
          <Stack gap="sm">
            {invitation.emailRequired && (
              <TextInput
                label={t('invite.email')}
                placeholder={t('invite.emailPlaceholder')}
                value={email}
                onChange={(event) => setEmail(event.currentTarget.value)}
                disabled={submitting}
                autoComplete="email"
                name="email"
              />
            )}
            <PasswordInput
              label={t('invite.choosePassword')}
              placeholder={t('invite.passwordPlaceholder')}
              value={password}
              onChange={(event) => setPassword(event.currentTarget.value)}
              disabled={submitting}
              autoComplete="new-password"
              name="password"
            />
            <PasswordInput
              label={t('invite.confirmPassword')}
              placeholder={t('invite.confirmPasswordPlaceholder')}
              value={confirmPassword}
              onChange={(event) => setConfirmPassword(event.currentTarget.value)}
              disabled={submitting}
              autoComplete="new-password"
              name="confirmPassword"
            />
            <Button type="submit" disabled={submitting}>
              {submitting ? t('invite.creating') : t('invite.createAccount')}
            </Button>
          </Stack>
        </form>
        <Text size="sm">
          {t('invite.alreadyHaveAccount')}{' '}
          <Anchor component="button" type="button" onClick={() => void navigate('/login')}>
            {t('invite.signIn')}
          </Anchor>
        </Text>
      </Stack>
    </AuthLayout>
  );
}
