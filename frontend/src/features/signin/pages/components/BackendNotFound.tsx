import { Button, Stack, Text, Title } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { useAppConfig } from '../../../backend/index.ts';
import type { ServerProbe } from '../hooks/useServerProbe.ts';
import { AuthLayout } from './AuthLayout.tsx';

/** Shown while the server cannot be reached; Retry probes once. */
export function BackendNotFound({ probe }: { probe: ServerProbe }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { refetch } = useAppConfig();
  const [retrying, setRetrying] = useState(false);
  const retry = async () => {
    setRetrying(true);
    try {
      const outcome = await probe.probe();
      if (outcome.status === 'up') {
        void refetch();
        void navigate('/', { replace: true });
      }
    } finally {
      setRetrying(false);
    }
  };
  return (
    <AuthLayout>
      <Stack gap="md" data-testid="backend-not-found">
        <Title order={2}>{t('backendStartup.notFoundTitle')}</Title>
        <Text c="dimmed">{t('backendStartup.unreachable')}</Text>
        <Button onClick={() => void retry()} loading={retrying} style={{ alignSelf: 'flex-start' }}>
          {t('backendStartup.retry')}
        </Button>
      </Stack>
    </AuthLayout>
  );
}
