import { Button, Group, Modal, Stack, Text } from '@mantine/core';
import { useTranslation } from 'react-i18next';

export interface ZipWarningRequest {
  count: number;
  name: string;
}

/** Asks before a large archive is opened as its entries; closing counts as "Cancel". */
export function ZipWarningModal({ request, onAnswer }: { request: ZipWarningRequest | null; onAnswer: (extract: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <Modal opened={request !== null} onClose={() => onAnswer(false)} title={t('zipWarning.title')} centered>
      <Stack gap="sm">
        <Text fw={600}>{request?.name}</Text>
        <Text size="sm">{t('zipWarning.message', { count: request?.count ?? 0 })}</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={() => onAnswer(false)}>
            {t('zipWarning.cancel')}
          </Button>
          <Button onClick={() => onAnswer(true)}>{t('zipWarning.confirm')}</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
