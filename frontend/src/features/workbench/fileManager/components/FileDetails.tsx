import { ActionIcon, Badge, Box, Card, Group, Image, Stack, Text, Transition } from '@mantine/core';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { formatFileSize, generateThumbnailForFile } from '../../../engines/index.ts';
import type { QuorvaneFileStub } from '../../../files/index.ts';
import { extensionOf } from '../api/fileInfo.ts';
import { FileActionIcon } from './FileIcons.tsx';
import { useFileManagerContext } from './FileManagerContext.tsx';

/** Files larger than this get no generated picture in the details. */
const THUMBNAIL_SIZE_LIMIT = 100 * 1024 * 1024;

/** The record's picture; one is made (and stored) for a record below 100 MiB that has none. */
function useDetailsThumbnail(file: QuorvaneFileStub | undefined): string | undefined {
  const { store } = useFileManagerContext();
  const [generated, setGenerated] = useState<Record<string, string>>({});
  const id = file?.id;
  const needs = !!file && !file.thumbnailUrl && file.size < THUMBNAIL_SIZE_LIMIT && !(file.id in generated);
  useEffect(() => {
    if (!needs || !id) return;
    let cancelled = false;
    void (async () => {
      try {
        const stored = await store.getQuorvaneFile(id);
        if (!stored || cancelled) return;
        const thumbnail = await generateThumbnailForFile(stored);
        if (cancelled) return;
        setGenerated((known) => ({ ...known, [id]: thumbnail }));
        try {
          await store.updateThumbnail(id, thumbnail);
        } catch (error) {
          console.error('Failed to save thumbnail to IndexedDB:', errorMessage(error));
        }
      } catch (error) {
        console.warn('Failed to generate thumbnail for file', errorMessage(error));
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [needs, id, store]);
  if (!file) return undefined;
  return file.thumbnailUrl ?? generated[file.id];
}

function DetailRow({ label, value }: { label: string; value: string }) {
  return (
    <Group justify="space-between" wrap="nowrap" gap="sm">
      <Text size="sm" c="dimmed">
        {label}
      </Text>
      <Text size="sm" className="file-manager-detail-value" title={value}>
        <bdi>{value}</bdi>
      </Text>
    </Group>
  );
}

/** The selected files, one at a time, with their picture and facts. */
export function FileDetails() {
  const { t } = useTranslation();
  const { selectedFiles } = useFileManagerContext();
  const [index, setIndex] = useState(0);
  const [shown, setShown] = useState(true);
  const count = selectedFiles.length;
  const current = count === 0 ? undefined : selectedFiles[Math.min(index, count - 1)];
  const thumbnail = useDetailsThumbnail(current);

  const step = (delta: number) => {
    setShown(false);
    setTimeout(() => {
      setIndex((i) => (((Math.min(i, count - 1) + delta) % count) + count) % count);
      setShown(true);
    }, 150);
  };

  const extension = current ? extensionOf(current.name).toUpperCase() : '';
  return (
    <Stack gap="sm" className="file-manager-details" data-testid="file-manager-details">
      <Box className="file-manager-preview">
        <Transition mounted={shown} transition="fade" duration={150}>
          {(style) =>
            current && thumbnail ? (
              <Image style={style} src={thumbnail} alt={current.name} fit="contain" h={200} />
            ) : (
              <Box style={style} className="file-manager-preview-icon">
                <FileActionIcon name="description" size={64} />
              </Box>
            )
          }
        </Transition>
      </Box>
      {count > 1 && (
        <Group justify="center" gap="xs">
          <ActionIcon variant="subtle" aria-label={t('fileManager.previous')} onClick={() => step(-1)}>
            <FileActionIcon name="chevron-left" />
          </ActionIcon>
          <Text size="sm" data-testid="file-manager-details-position">
            {t('fileManager.position', { index: Math.min(index, count - 1) + 1, count })}
          </Text>
          <ActionIcon variant="subtle" aria-label={t('fileManager.next')} onClick={() => step(1)}>
            <FileActionIcon name="chevron-right" />
          </ActionIcon>
        </Group>
      )}
      <Card withBorder padding="sm">
        <Text fw={600} size="sm" mb="xs">
          {t('fileManager.details')}
        </Text>
        {current ? (
          <Stack gap={4}>
            <DetailRow label={t('fileManager.fileName')} value={current.name} />
            <DetailRow label={t('fileManager.fileFormat')} value={extension} />
            <DetailRow label={t('fileManager.fileSize')} value={formatFileSize(current.size)} />
            <DetailRow label={t('fileManager.lastModified')} value={new Date(current.lastModified).toLocaleDateString()} />
            <DetailRow label={t('fileManager.fileVersion')} value={`v${current.versionNumber ?? 1}`} />
            {current.toolHistory.length > 0 && (
              <Stack gap={4}>
                <Text size="sm" c="dimmed">
                  {t('fileManager.toolChain')}
                </Text>
                <Group gap={4}>
                  {current.toolHistory.map((operation, i) => (
                    <Badge key={`${operation.toolId}-${i}`} size="xs" variant="light">
                      {t(`home.${operation.toolId}.title`, { defaultValue: operation.toolId })}
                    </Badge>
                  ))}
                </Group>
              </Stack>
            )}
          </Stack>
        ) : (
          <Text size="sm" c="dimmed">
            {t('fileManager.noFileSelected')}
          </Text>
        )}
      </Card>
    </Stack>
  );
}
