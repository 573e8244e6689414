import { Button, Group, Stack, Text, Title } from '@mantine/core';
import { Dropzone } from '@mantine/dropzone';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { showToast } from '../../../lib/toast/toastService.ts';
import { useFileActions } from '../../files/index.ts';
import { fileStorage } from '../../files/storage/index.ts';
import { splitBySize } from '../api/drops.ts';
import { Icon } from './icons.tsx';
import { pickFiles, useFilesModalContext } from './standIns.tsx';

/** Whether the browser database holds stored files (asked each time the landing screen shows). */
function useHasStoredFiles(): boolean {
  const [has, setHas] = useState(false);
  useEffect(() => {
    let live = true;
    fileStorage
      .getLeafQuorvaneFileStubs()
      .then((stubs) => live && setHas(stubs.length > 0))
      .catch((error: unknown) => console.warn('[Landing] Failed to read stored files:', errorMessage(error)));
    return () => {
      live = false;
    };
  }, []);
  return has;
}

/** What shows without open files: a drop zone with the word mark and the ways to open files. */
export function LandingScreen() {
  const { t } = useTranslation();
  const { actions } = useFileActions();
  const { openFilesModal } = useFilesModalContext();
  const hasStoredFiles = useHasStoredFiles();
  const input = useRef<HTMLInputElement>(null);

  const add = (files: File[]) => {
    const { accepted, refused } = splitBySize(files);
    for (const name of refused) showToast({ alertType: 'error', title: t('workbench.dropRefused', { name }), durationMs: 5000 });
    if (accepted.length === 0) return;
    actions.addFiles(accepted).catch((error: unknown) => console.error('[Landing] Failed to add files:', errorMessage(error)));
  };

  const upload = async () => {
    const files = await pickFiles({ fallback: () => input.current?.click() });
    if (files.length > 0) add(files);
  };

  return (
    <Dropzone
      onDrop={add}
      activateOnClick={false}
      multiple
      className="workbench-landing"
      data-testid="landing-dropzone"
      aria-label={t('fileUpload.dropFilesHereOpen')}
    >
      <Stack align="center" justify="center" gap="lg" h="100%" p="xl">
        <Title order={1} className="workbench-wordmark">
          {t('app.name')}
        </Title>
        <Group gap="sm" justify="center">
          {hasStoredFiles && (
            <Button leftSection={<Icon name="folder" />} onClick={() => openFilesModal()} data-testid="landing-add-files">
              {t('landing.addFiles')}
            </Button>
          )}
          <Button
            variant={hasStoredFiles ? 'light' : 'filled'}
            leftSection={<Icon name="upload" />}
            onClick={() => void upload()}
            data-testid="landing-upload"
          >
            {hasStoredFiles ? t('landing.openFromComputer') : t('landing.uploadFromComputer')}
          </Button>
        </Group>
        <Text c="dimmed" size="sm">
          {t('fileUpload.dropFilesHereOpen')}
        </Text>
      </Stack>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        data-testid="landing-file-input"
        onChange={(event) => {
          add(Array.from(event.currentTarget.files ?? []));
          event.currentTarget.value = '';
        }}
      />
    </Dropzone>
  );
}
