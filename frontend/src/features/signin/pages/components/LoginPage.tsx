import { Alert, Button, Divider, Image, Paper, PasswordInput, Stack, Text, TextInput, Title } from '@mantine/core';
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useLocation, useNavigate } from 'react-router';
import { useLocalisation } from '../../../../components/LocalisationContext.tsx';
import { assetPath } from '../../../../lib/basePath.ts';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { apiClient } from '../../../../lib/http/apiClient.ts';
import { useAppConfig } from '../../../backend/index.ts';
import { springAuth } from '../../session/api/springAuthClient.ts';
import { LOGGED_OUT_KEY, SSO_ATTEMPTS_KEY, SSO_ERRORS_KEY, readItem, removeItem, tryStep, writeItem } from '../../session/api/storage.ts';
import { useAuth } from '../../session/components/AuthProvider.tsx';
import { LOGIN_DATA_PATH } from '../api/serverProbe.ts';
import {
  addressMessages,
  autoSsoAllowed,
  codeDigits,
  formShownAfter,
  loginLayout,
  passwordAllowed,
  providerIds,
  providerInfo,
  readCounter,
} from '../api/loginRules.ts';
import { usePageMeta } from '../hooks/usePageMeta.ts';
import { useProbePolling, useServerProbe } from '../hooks/useServerProbe.ts';
import { AuthLayout } from './AuthLayout.tsx';
import { BackendNotFound } from './BackendNotFound.tsx';
import { CentredSpinner } from './Spinner.tsx';

/** The server's factory-default password, shown on a fresh server; a build setting. */
export function factoryPassword(): string {
  const value = (import.meta.env as Record<string, string | boolean | undefined>).VITE_FACTORY_PASSWORD;
  return typeof value === 'string' && value !== '' ? value : 'mossgate';
}

const REDIRECT_AFTER_NOTICE_MS = 2000;

function member(value: unknown, name: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
}

function clearSignedOutMarker(): void {
  tryStep('Failed to clear the sign-out mark', () => removeItem('session', LOGGED_OUT_KEY));
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : '';
}

function SignedInNotice({ email }: { email: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  useEffect(() => {
    const timer = setTimeout(() => void navigate('/'), REDIRECT_AFTER_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [navigate]);
  return (
    <Stack align="center" justify="center" h="100%" gap="sm" data-testid="signed-in-notice">
      <Image src={assetPath('modern-logo/logo-small.svg')} w={48} h={48} alt="" />
      <Title order={3}>{t('login.youAreLoggedIn')}</Title>
      <Text>
        {t('login.email')}: {email}
      </Text>
      <Text c="dimmed">{t('login.redirectingHome')}</Text>
    </Stack>
  );
}

interface LoginData {
  enableLogin: boolean;
  ssoAutoLogin: boolean;
  firstTimeSetup: boolean;
  showDefaultCredentials: boolean;
  providers: string[];
  loginMethod: string;
}

const FALLBACK_DATA: LoginData = {
  enableLogin: true,
  ssoAutoLogin: false,
  firstTimeSetup: false,
  showDefaultCredentials: false,
  providers: [],
  loginMethod: 'all',
};

export function LoginPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const localisation = useLocalisation();
  const { session, loading: sessionLoading } = useAuth();
  const { refetch } = useAppConfig();
  const probe = useServerProbe();
  useProbePolling(probe, refetch);

  const messages = useMemo(
    () => addressMessages(location.search, member(location.state, 'error')),
    [location.search, location.state],
  );
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [successKey, setSuccessKey] = useState<string | null>(null);
  const [formShown, setFormShown] = useState(false);
  const [username, setUsername] = useState(messages.email ?? '');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [codeRequired, setCodeRequired] = useState(false);
  const [data, setData] = useState<LoginData | null>(null);
  const autoStarted = useRef(false);
  const errorCounted = useRef(false);

  const loginMethod = data?.loginMethod ?? 'all';
  const providers = useMemo(() => data?.providers ?? [], [data]);
  const loginDisabled = probe.loginDisabled || data?.enableLogin === false;
  const layout = loginLayout(loginMethod, providers.length, formShown);

  usePageMeta(`${t('login.title')} - TevkPDF`, '/og_images/home.png');

  useEffect(() => {
    if (!sessionLoading && session) void navigate('/', { replace: true });
  }, [sessionLoading, session, navigate]);

  useEffect(() => {
    if (!probe.loginDisabled) return;
    const timer = setTimeout(() => void navigate('/', { replace: true }), 0);
    return () => clearTimeout(timer);
  }, [probe.loginDisabled, navigate]);

  useEffect(() => {
    if (probe.status !== 'up' && !probe.loginDisabled) return;
    let live = true;
    apiClient
      .get(LOGIN_DATA_PATH)
      .then(({ data: answer }) => {
        if (!live) return;
        if (member(answer, 'enableLogin') === false) {
          setData({ ...FALLBACK_DATA, enableLogin: false });
          void navigate('/', { replace: true });
          return;
        }
        const languages = member(answer, 'languages');
        const defaultLocale = member(answer, 'defaultLocale');
        if (languages !== undefined || defaultLocale !== undefined) {
          localisation.applyServerLanguageSettings(
            Array.isArray(languages) ? languages.filter((code): code is string => typeof code === 'string') : null,
            typeof defaultLocale === 'string' ? defaultLocale : null,
          );
        }
        const method = member(answer, 'loginMethod');
        setData({
          enableLogin: true,
          ssoAutoLogin: member(answer, 'ssoAutoLogin') === true,
          firstTimeSetup: member(answer, 'firstTimeSetup') === true,
          showDefaultCredentials: member(answer, 'showDefaultCredentials') === true,
          providers: providerIds(member(answer, 'providerList')),
          loginMethod: typeof method === 'string' ? method : 'all',
        });
      })
      .catch((failure: unknown) => {
        console.warn('[Login] Failed to load the sign-in options:', errorMessage(failure));
        if (live) setData(FALLBACK_DATA);
      });
    return () => {
      live = false;
    };
  }, [probe.status, probe.loginDisabled, navigate, localisation]);

  useEffect(() => {
    if (data) setFormShown((shown) => formShownAfter(shown, providers.length, loginMethod));
  }, [data, providers, loginMethod]);

  const startProvider = async (id: string) => {
    const { label } = providerInfo(id);
    setError(null);
    clearSignedOutMarker();
    setSubmitting(true);
    try {
      const { error: failure } = await springAuth.signInWithOAuth({ provider: id, options: { redirectTo: '/auth/callback' } });
      if (failure) setError(t('login.failedToSignIn', { provider: label, message: failure.message }));
    } catch (failure) {
      setError(t('login.unexpectedError', { message: failureText(failure) || t('login.unknownError') }));
    } finally {
      setSubmitting(false);
    }
  };

  useEffect(() => {
    if (autoStarted.current || !data) return;
    const attempts = readCounter(readItem('session', SSO_ATTEMPTS_KEY));
    const allowed = autoSsoAllowed({
      ssoAutoLogin: data.ssoAutoLogin,
      loginDisabled,
      sessionLoading,
      hasSession: session !== null,
      probeUp: probe.status === 'up',
      errorPending: messages.error !== null,
      errorCount: readCounter(readItem('session', SSO_ERRORS_KEY)),
      attemptCount: attempts,
      signedOut: readItem('session', LOGGED_OUT_KEY) === '1',
      loginMethod,
      providerCount: providers.length,
    });
    if (!allowed) return;
    autoStarted.current = true;
    tryStep('Failed to count the sign-on attempt', () => writeItem('session', SSO_ATTEMPTS_KEY, String(attempts + 1)));
    void startProvider(providers[0] ?? '');
    // eslint-disable-next-line react-hooks/exhaustive-deps -- startProvider reads only stable setters
  }, [data, loginDisabled, sessionLoading, session, probe.status, messages.error, loginMethod, providers]);

  useEffect(() => {
    if (messages.email) setUsername(messages.email);
    if (messages.expired) setError(t('login.sessionExpired'));
    if (messages.successKey) setSuccessKey(messages.successKey);
    if (messages.error) {
      setError('text' in messages.error ? messages.error.text : t('login.ssoFailed'));
      if (!errorCounted.current) {
        errorCounted.current = true;
        const errors = readCounter(readItem('session', SSO_ERRORS_KEY));
        tryStep('Failed to count the sign-on error', () => writeItem('session', SSO_ERRORS_KEY, String(errors + 1)));
      }
    }
  }, [messages, t]);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!username.trim() || !password) {
      setError(t('login.pleaseEnterBoth'));
      return;
    }
    if (codeRequired && !code.trim()) {
      setError(t('login.mfaRequired'));
      return;
    }
    setError(null);
    clearSignedOutMarker();
    setSubmitting(true);
    try {
      const { error: failure } = await springAuth.signInWithPassword({
        email: username.trim(),
        password,
        mfaCode: codeRequired ? code.trim() : undefined,
      });
      if (failure) {
        setError(failure.message);
        if (failure.mfaRequired || failure.code === 'invalid_mfa_code') setCodeRequired(true);
      } else {
        clearSignedOutMarker();
        setCodeRequired(false);
        setCode('');
      }
    } catch (failure) {
      setError(t('login.unexpectedError', { message: failureText(failure) || t('login.unknownError') }));
    } finally {
      setSubmitting(false);
    }
  };

  if (loginDisabled) return <Navigate to="/" replace />;
  if (!sessionLoading && session) {
    const email = member(session.user, 'email');
    return <SignedInNotice email={typeof email === 'string' ? email : ''} />;
  }
  if (probe.loading) return <CentredSpinner />;
  if (probe.status !== 'up') return <BackendNotFound probe={probe} />;

  const showCode = codeRequired || code !== '';
  const passwordOk = passwordAllowed(loginMethod);
  const showDefaults = !!data?.firstTimeSetup && !!data.showDefaultCredentials && passwordOk;

  return (
    <AuthLayout>
      <Stack gap="md" data-testid="login-page">
        <Stack gap={4} align={layout.loneProvider ? 'center' : 'flex-start'}>
          <Text className="auth-wordmark">{t('app.name')}</Text>
          {!layout.loneProvider && <Title order={2}>{t('login.login', 'Sign in')}</Title>}
        </Stack>

        {successKey && (
          <Alert color="green" variant="light" data-testid="login-success">
            {t(successKey)}
          </Alert>
        )}
        {error && (
          <Alert color="red" variant="light" data-testid="login-error">
            {error}
          </Alert>
        )}

        {providers.length > 0 && (
          <Stack gap="xs">
            {providers.map((id) => {
              const provider = providerInfo(id);
              const name = `${t('login.signInWith')} ${provider.label}`;
              return (
                <Button
                  key={id}
                  variant={layout.ssoOnly ? 'default' : 'light'}
                  color="gray"
                  fullWidth
                  className="auth-provider-button"
                  disabled={submitting}
                  title={name}
                  aria-label={name}
                  leftSection={<img src={assetPath(`Login/${provider.icon}`)} alt="" width={20} height={20} />}
                  rightSection={layout.loneProvider ? <span aria-hidden="true">→</span> : undefined}
                  onClick={() => void startProvider(id)}
                  data-provider={provider.key}
                >
                  {layout.ssoOnly ? name : provider.label}
                </Button>
              );
            })}
          </Stack>
        )}

        {layout.showDivider && <Divider label={t('signup.or')} labelPosition="center" />}
        {layout.showEmailButton && (
          <Button variant="subtle" onClick={() => setFormShown(true)}>
            {t('login.useEmailInstead')}
          </Button>
        )}

        {layout.showForm && (
          <form onSubmit={(event) => void submit(event)} noValidate>
            <Stack gap="sm">
              <TextInput
                label={t('login.username')}
                placeholder={t('login.enterUsername')}
                value={username}
                onChange={(event) => setUsername(event.currentTarget.value)}
                autoComplete="username"
                autoFocus
                name="username"
              />
              <PasswordInput
                label={t('login.password')}
                placeholder={t('login.enterPassword')}
                value={password}
                onChange={(event) => setPassword(event.currentTarget.value)}
                autoComplete="current-password"
                name="password"
              />
              {showCode && (
                <TextInput
                  label={t('login.mfaCode')}
                  placeholder={t('login.enterMfaCode')}
                  value={code}
                  onChange={(event) => setCode(codeDigits(event.currentTarget.value))}
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  name="mfaCode"
                />
              )}
              <Button
                type="submit"
                disabled={submitting || !username || !password || (codeRequired && !code.trim())}
              >
                {submitting ? t('login.loggingIn') : t('login.login', 'Sign in')}
              </Button>
            </Stack>
          </form>
        )}

        {showDefaults && (
          <Paper withBorder p="sm" radius="md" data-testid="default-credentials">
            <Text fw={600}>{t('login.defaultCredentials')}</Text>
            <Text size="sm">
              {t('login.username')}: admin
            </Text>
            <Text size="sm">
              {t('login.password')}: {factoryPassword()}
            </Text>
            <Text size="xs" c="dimmed">
              {t('login.changePasswordWarning')}
            </Text>
          </Paper>
        )}
      </Stack>
    </AuthLayout>
  );
}
