import { Tooltip, useComputedColorScheme, useMantineTheme } from '@mantine/core';
import type { KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useBackendHealth } from '../features/backend/index.ts';

/** A small dot showing the document server's health; activating it checks at once. */
export function BackendStatusDot() {
  const { t } = useTranslation();
  const theme = useMantineTheme();
  const scheme = useComputedColorScheme('light');
  const { status, checkHealth } = useBackendHealth();

  const color =
    status === 'starting'
      ? (theme.colors.yellow?.[5] ?? '#fcc419')
      : status === 'healthy'
        ? (theme.colors.green?.[5] ?? '#37b24d')
        : (theme.colors.red?.[6] ?? '#e03131');
  const label =
    status === 'starting'
      ? t('backendHealth.checking')
      : status === 'healthy'
        ? t('backendHealth.online')
        : t('backendHealth.offline');

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      void checkHealth();
    }
  };

  return (
    <Tooltip label={label} position="left">
      <div
        role="status"
        aria-live="polite"
        aria-label={label}
        data-status={status}
        data-testid="backend-status-dot"
        tabIndex={0}
        onClick={() => void checkHealth()}
        onKeyDown={onKeyDown}
        style={{
          width: 12,
          height: 12,
          borderRadius: '50%',
          background: color,
          cursor: 'pointer',
          boxShadow: `0 0 0 2px ${scheme === 'dark' ? 'rgba(255,255,255,0.18)' : 'rgba(0,0,0,0.08)'}`,
        }}
      />
    </Tooltip>
  );
}
