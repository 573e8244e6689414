import '@mantine/dropzone/styles.css';
import { Box, Button, Group, Modal, Stack, Text, Title, UnstyledButton } from '@mantine/core';
import { Dropzone, type FileRejection } from '@mantine/dropzone';
import { useMediaQuery } from '@mantine/hooks';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { useDesktopFiles, useFileActions, useFileState, type QuorvaneFileStub } from '../../../files/index.ts';
import { zipFileService } from '../../../files/zip/index.ts';
import { MAX_DROP_BYTES } from '../api/drops.ts';
import { extensionOf } from '../api/fileInfo.ts';
import { loadRecentFiles } from '../api/recentFiles.ts';
import { FileDetails } from './FileDetails.tsx';
import { FileActionIcon } from './FileIcons.tsx';
import { FileList } from './FileList.tsx';
import { FileManagerProvider, useFileManagerContext } from './FileManagerContext.tsx';
import { useFilesModalContext } from './FilesModalContext.tsx';
import './fileManager.css';

export interface FileManagerProps {
  /** The current tool's formats (lower-case extensions); without any, every file is supported. */
  supportedExtensions?: readonly string[];
}

/** Files over the drop limit are refused by name; the others go on. */
function reportRefusedDrops(rejections: FileRejection[], refused: (name: string) => string): void {
  for (const { file } of rejections) showToast({ alertType: 'error', title: refused(file.name) });
}

function OpenFilesButton({ fullWidth = false }: { fullWidth?: boolean }) {
  const { t } = useTranslation();
  const { onLocalFileClick } = useFileManagerContext();
  return (
    <Button
      variant="light"
      fullWidth={fullWidth}
      leftSection={<FileActionIcon name="folder-rounded" />}
      onClick={() => void onLocalFileClick()}
      data-testid="file-manager-open-files"
    >
      {t('fileUpload.openFiles')}
    </Button>
  );
}

function SourceColumn() {
  const { t } = useTranslation();
  const { activeSource, onSourceChange } = useFileManagerContext();
  return (
    <Stack gap="sm" className="file-manager-sources" data-tour="file-sources">
      <Title order={5}>{t('fileManager.myFiles')}</Title>
      <UnstyledButton
        className="file-manager-source"
        data-active={activeSource === 'recent' || undefined}
        onClick={() => onSourceChange('recent')}
      >
        <Group gap="xs">
          <FileActionIcon name="history" />
          <Text size="sm">{t('fileManager.recent')}</Text>
        </Group>
      </UnstyledButton>
      <OpenFilesButton fullWidth />
    </Stack>
  );
}

function OpenSelectedButton() {
  const { t } = useTranslation();
  const { selectedFiles, onOpenFiles } = useFileManagerContext();
  return (
    <Button disabled={selectedFiles.length === 0} onClick={onOpenFiles} data-testid="file-manager-open-selected">
      {selectedFiles.length > 1 ? t('fileManager.openFiles') : t('fileManager.openFile')}
    </Button>
  );
}

function Layout({ compact }: { compact: boolean }) {
  if (compact) {
    return (
      <Stack gap="md" className="file-manager-compact">
        <SourceColumn />
        <FileDetails />
        <OpenSelectedButton />
        <FileList />
      </Stack>
    );
  }
  return (
    <div className="file-manager-columns">
      <SourceColumn />
      <FileList />
      <Stack gap="md" className="file-manager-details-column">
        <FileDetails />
        <OpenSelectedButton />
      </Stack>
    </div>
  );
}

/**
 * The file manager window: stored files ("Recent") with their history and
 * details, and the way in for files from disk (the native open dialog, the
 * file input when there is no dialog, or a drop anywhere on it).
 */
export function FileManager({ supportedExtensions }: FileManagerProps) {
  const { t } = useTranslation();
  const modal = useFilesModalContext();
  const { state } = useFileState();
  const { actions } = useFileActions();
  const { save } = useDesktopFiles();
  const compact = useMediaQuery('(max-width: 1029.98px)') ?? false;
  const [recentFiles, setRecentFiles] = useState<QuorvaneFileStub[]>([]);
  const [isLoading, setLoading] = useState(false);
  const { isFilesModalOpen, store, closeFilesModal, onFileUpload, onRecentFileSelect } = modal;

  const refreshRecentFiles = useCallback(async () => {
    setLoading(true);
    setRecentFiles(await loadRecentFiles(store));
    setLoading(false);
  }, [store]);

  useEffect(() => {
    if (isFilesModalOpen) void refreshRecentFiles();
  }, [isFilesModalOpen, refreshRecentFiles]);

  const isFileSupported = useCallback(
    (name: string) => !supportedExtensions || supportedExtensions.length === 0 || supportedExtensions.includes(extensionOf(name)),
    [supportedExtensions],
  );
  const openPathOf = useCallback((id: string) => actions.getQuorvaneFileStub(id)?.localFilePath, [actions]);
  const closeOpenFile = useCallback((id: string) => void actions.removeFiles([id], false), [actions]);

  const onDrop = useCallback(
    async (files: File[]) => {
      try {
        await onFileUpload(files);
        await refreshRecentFiles();
      } catch (error) {
        console.error('Failed to process dropped files:', errorMessage(error));
      }
    },
    [onFileUpload, refreshRecentFiles],
  );

  const size = useMemo(() => (compact ? '100%' : 'clamp(800px, 80vw, 1200px)'), [compact]);

  return (
    <Modal
      opened={isFilesModalOpen}
      onClose={closeFilesModal}
      fullScreen={compact}
      size={size}
      centered
      withCloseButton={false}
      padding={0}
      classNames={{ body: 'file-manager-body' }}
      aria-label={t('fileManager.title')}
    >
      <FileManagerProvider
        recentFiles={recentFiles}
        isLoading={isLoading}
        activeFileIds={state.files.ids}
        isFileSupported={isFileSupported}
        modalHeight={compact ? '100vh' : '80vh'}
        store={store}
        zip={zipFileService}
        intake={actions}
        save={save}
        openPathOf={openPathOf}
        closeOpenFile={closeOpenFile}
        onRecentFilesSelect={onRecentFileSelect}
        onNewFiles={onFileUpload}
        refreshRecentFiles={refreshRecentFiles}
      >
        <Dropzone
          onDrop={(files) => void onDrop(files)}
          onReject={(rejections) => reportRefusedDrops(rejections, (name) => t('workbench.dropRefused', { name }))}
          maxSize={MAX_DROP_BYTES}
          multiple
          activateOnClick={false}
          activateOnKeyboard={false}
          enablePointerEvents
          className="file-manager-dropzone"
          style={{ height: compact ? '100vh' : '80vh' }}
          data-testid="file-manager"
        >
          <Box className="file-manager-frame">
            <Layout compact={compact} />
            <Dropzone.Accept>
              <div className="file-manager-drop-overlay">
                <Text size="lg" fw={600}>
                  {t('fileManager.dropFilesHere')}
                </Text>
              </div>
            </Dropzone.Accept>
          </Box>
        </Dropzone>
      </FileManagerProvider>
    </Modal>
  );
}

export { OpenFilesButton };
