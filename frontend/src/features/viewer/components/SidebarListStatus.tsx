import { Button, Group, Loader, Text } from '@mantine/core';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { SidebarList } from '../hooks/useSidebarList.ts';

interface Props<T> {
  /** The texts' scope: "viewer.bookmarks" or "viewer.attachments". */
  scope: string;
  list: SidebarList<T>;
  hasDocument: boolean;
  total: number;
  shown: number;
  /** The list itself, shown when there is something to show. */
  children: ReactNode;
}

/** A sidebar's list, or what stands in its place: no document, no support, an error with retry, loading, empty, no match. */
export function SidebarListStatus<T>({ scope, list: { supported, entry, retry }, hasDocument, total, shown, children }: Props<T>) {
  const { t } = useTranslation();
  if (!supported && !hasDocument) return <Text size="sm">{t(`${scope}.noDocument`)}</Text>;
  if (!supported) return <Text size="sm">{t(`${scope}.noSupport`)}</Text>;
  if (entry?.status === 'error')
    return (
      <Group gap="xs">
        <Text size="sm" c="red">
          {entry.error}
        </Text>
        <Button size="xs" variant="light" onClick={retry}>
          {t('viewer.bookmarks.retry')}
        </Button>
      </Group>
    );
  if (!entry || entry.status === 'loading' || entry.status === 'idle')
    return (
      <Group gap="xs">
        <Loader size="xs" />
        <Text size="sm">{t(`${scope}.loading`)}</Text>
      </Group>
    );
  if (total === 0) return <Text size="sm">{t(`${scope}.empty`)}</Text>;
  if (shown === 0) return <Text size="sm">{t(`${scope}.noMatch`)}</Text>;
  return children;
}
