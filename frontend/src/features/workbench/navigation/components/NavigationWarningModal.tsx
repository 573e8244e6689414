import { Button, Group, Modal, Stack, Text } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { useNavigationActions, useNavigationState } from './NavigationProvider.tsx';

/** The unsaved-changes dialog, shown while a navigation waits on the user's answer. */
export function NavigationWarningModal() {
  const { t } = useTranslation();
  const { showNavigationWarning, pendingNavigation, viewHandlers, guardBusy } = useNavigationState();
  const { chooseInWarning } = useNavigationActions();
  const opened = showNavigationWarning && pendingNavigation !== null;
  const busy = guardBusy !== null;

  return (
    <Modal
      opened={opened}
      onClose={() => {
        if (!busy) void chooseInWarning('keep');
      }}
      title={t('unsavedChangesTitle')}
      centered
      size="lg"
      zIndex={1100}
      data-testid="navigation-warning"
    >
      <Stack gap="md">
        <Text>{t('unsavedChanges')}</Text>
        <Text>{t('areYouSure')}</Text>
        <Group justify="space-between" gap="sm">
          <Button variant="light" color="gray" disabled={busy} onClick={() => void chooseInWarning('keep')}>
            {t('keepWorking')}
          </Button>
          <Group gap="sm">
            <Button color="red" variant="light" disabled={busy} loading={guardBusy === 'discard'} onClick={() => void chooseInWarning('discard')}>
              {t('discardChanges')}
            </Button>
            {viewHandlers.apply && (
              <Button disabled={busy} loading={guardBusy === 'apply'} onClick={() => void chooseInWarning('apply')}>
                {t('applyAndContinue')}
              </Button>
            )}
            {viewHandlers.export && (
              <Button disabled={busy} loading={guardBusy === 'export'} onClick={() => void chooseInWarning('export')}>
                {t('exportAndContinue')}
              </Button>
            )}
          </Group>
        </Group>
      </Stack>
    </Modal>
  );
}
