import { Center, Loader, Stack, Text } from '@mantine/core';
import { useTranslation } from 'react-i18next';

export function CentredSpinner() {
  const { t } = useTranslation();
  return (
    <Center h="100%">
      <Stack align="center" gap="sm">
        <Loader />
        <Text c="dimmed">{t('loading')}</Text>
      </Stack>
    </Center>
  );
}
