import { Loader, Stack, Text, Title } from '@mantine/core';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { JWT_AVAILABLE_EVENT } from '../../session/api/authService.ts';
import { springAuth } from '../../session/api/springAuthClient.ts';
import { JWT_KEY, LOGGED_OUT_KEY, readItem, removeItem, tryStep, writeItem } from '../../session/api/storage.ts';

const SETTLE_MS = 100;

/** Where a sign-on that returns into the page ends: the token comes in the address's fragment. */
export function AuthCallbackPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const toLogin = (error: string) => void navigate('/login', { replace: true, state: { error } });
    void (async () => {
      try {
        if (readItem('session', LOGGED_OUT_KEY) === '1') {
          toLogin(t('authCallback.signedOut'));
          return;
        }
        const token = new URLSearchParams(window.location.hash.replace(/^#/, '')).get('access_token');
        // The token does not stay in the page's history.
        window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
        if (!token) {
          toLogin(t('authCallback.noToken'));
          return;
        }
        writeItem('session', JWT_KEY, token);
        window.dispatchEvent(new Event(JWT_AVAILABLE_EVENT));
        const { data, error } = await springAuth.getSession();
        if (error || !data.session) {
          tryStep('Failed to remove the session token', () => removeItem('session', JWT_KEY));
          toLogin(t('authCallback.invalidToken'));
          return;
        }
        await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
        void navigate('/', { replace: true });
      } catch (failure) {
        console.error('[AuthCallback] Sign-on completion failed:', errorMessage(failure));
        toLogin(t('authCallback.failed'));
      }
    })();
  }, [navigate, t]);

  return (
    <Stack align="center" justify="center" h="100%" gap="sm" data-testid="auth-callback">
      <Loader />
      <Title order={3}>{t('authCallback.completing')}</Title>
      <Text>{t('authCallback.pleaseWait')}</Text>
      <Text c="dimmed" size="sm">
        {t('authCallback.canClose')}
      </Text>
    </Stack>
  );
}
