import { Button, Group, Modal, PasswordInput, Stack, Text } from '@mantine/core';
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { UnlockController } from './unlockController.ts';

/** Asks for the password of the encrypted file the controller has current. */
export function EncryptedPdfUnlockPrompt({ controller }: { controller: UnlockController }) {
  const { t } = useTranslation();
  const { current, error, working } = useSyncExternalStore(controller.subscribe, controller.getView, controller.getView);
  const [password, setPassword] = useState('');
  const currentId = current?.id ?? null;

  // Each file asked for starts with an empty field; the typed password goes when the prompt closes.
  useEffect(() => {
    setPassword('');
  }, [currentId]);

  const blank = password.trim() === '';
  const submit = () => {
    if (working || blank) return;
    void controller.unlock(password);
  };

  return (
    <Modal
      opened={current !== null}
      onClose={controller.skip}
      closeOnClickOutside={!working}
      closeOnEscape={!working}
      withCloseButton={!working}
      title={t('encryptedPdfUnlock.title')}
      centered
    >
      <Stack gap="sm">
        <Text fw={600} data-testid="unlock-file-name">
          {current?.name}
        </Text>
        <Text size="sm">{t('encryptedPdfUnlock.description')}</Text>
        <PasswordInput
          label={t('encryptedPdfUnlock.password.label')}
          placeholder={t('encryptedPdfUnlock.password.placeholder')}
          value={password}
          onChange={(event) => setPassword(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              submit();
            }
          }}
          autoComplete="off"
          data-autofocus
          data-testid="unlock-password"
          disabled={working}
        />
        {error && (
          <Text c="red" size="sm" role="alert">
            {error}
          </Text>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={controller.skip} disabled={working}>
            {t('encryptedPdfUnlock.skip')}
          </Button>
          <Button onClick={submit} disabled={blank} loading={working}>
            {t('encryptedPdfUnlock.unlock')}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
