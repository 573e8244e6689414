import { ActionIcon, Group, Image, Loader, Stack, Text, Tooltip } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import type { QuorvaneFileStub } from '../api/types.ts';
import { isEncryptedStub } from '../unlock/index.ts';
import { useFileActions, useFileState } from './FileContextProvider.tsx';

export function OpenFileRow({ stub, onUnlock }: { stub: QuorvaneFileStub; onUnlock: () => void }) {
  const { t } = useTranslation();
  const pages = stub.processedFile?.totalPages;
  return (
    <Group gap="sm" wrap="nowrap" data-testid="open-file" data-file-id={stub.id}>
      <div style={{ width: 48, height: 60, flex: 'none', display: 'grid', placeItems: 'center' }}>
        {stub.thumbnailUrl ? (
          <Image src={stub.thumbnailUrl} alt="" w={48} h={60} fit="contain" data-testid="open-file-thumbnail" />
        ) : (
          <Loader size="xs" aria-label={t('loadingThumbnail')} />
        )}
      </div>
      <Stack gap={0} style={{ minWidth: 0, flex: 1 }}>
        <Text fw={600} truncate data-testid="open-file-name">
          {stub.name}
        </Text>
        <Text size="sm" c="dimmed" data-testid="open-file-meta">
          {`v${stub.versionNumber}`}
          {pages !== undefined && !isEncryptedStub(stub) ? ` - ${t(pages === 1 ? 'pageCountOne' : 'pageCountMany', { count: pages })}` : ''}
        </Text>
      </Stack>
      {isEncryptedStub(stub) && (
        <Tooltip label={t('encryptedPdfUnlock.unlockPrompt')}>
          <ActionIcon variant="light" onClick={onUnlock} aria-label={t('encryptedPdfUnlock.unlockPrompt')} data-testid="unlock-button">
            <span aria-hidden>🔒</span>
          </ActionIcon>
        </Tooltip>
      )}
    </Group>
  );
}

/** The open files, until the workbench shows them as cards. */
export function OpenFilesList() {
  const { selectors, state } = useFileState();
  const { actions } = useFileActions();
  const stubs = selectors.getQuorvaneFileStubs();
  if (state.files.ids.length === 0) return null;
  return (
    <Stack gap="xs" data-testid="open-files" style={{ maxWidth: 480, width: '100%' }}>
      {stubs.map((stub) => (
        <OpenFileRow key={stub.id} stub={stub} onUnlock={() => actions.openEncryptedUnlockPrompt(stub.id)} />
      ))}
    </Stack>
  );
}
