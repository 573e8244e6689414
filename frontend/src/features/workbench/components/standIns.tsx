// STAND-INS, replaced when the file manager and file editor are merged: each
// export below has the name and shape of the feature's own (fileManager:
// FilesModalProvider, useFilesModalContext, FileManager, pickFiles;
// fileEditor: FileEditor), so the swap is a change of imports in this file.
// The page editor's exports are the real ones already.

import { Modal, Stack, Text } from '@mantine/core';
import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useFileState } from '../../files/index.ts';

export interface OpenFilesModalOptions {
  insertAfterPage?: number;
}

interface FilesModalValue {
  isFilesModalOpen: boolean;
  openFilesModal(options?: OpenFilesModalOptions): void;
  closeFilesModal(): void;
}

const FilesModal = createContext<FilesModalValue | null>(null);

export function FilesModalProvider({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const value = useMemo(
    () => ({ isFilesModalOpen: open, openFilesModal: () => setOpen(true), closeFilesModal: () => setOpen(false) }),
    [open],
  );
  return <FilesModal.Provider value={value}>{children}</FilesModal.Provider>;
}

export function useFilesModalContext(): FilesModalValue {
  const value = useContext(FilesModal);
  if (!value) throw new Error('useFilesModalContext must be used within FilesModalProvider');
  return value;
}

export function FileManager() {
  const { t } = useTranslation();
  const { isFilesModalOpen, closeFilesModal } = useFilesModalContext();
  return (
    <Modal opened={isFilesModalOpen} onClose={closeFilesModal} centered data-testid="file-manager-stand-in">
      <Text>{t('workbench.fileManagerPlaceholder')}</Text>
    </Modal>
  );
}

/** The native open dialog's stand-in: the page's own file input. */
export async function pickFiles({ fallback }: { fallback?: () => void } = {}): Promise<File[]> {
  fallback?.();
  return [];
}

function StandInView({ text, testId }: { text: string; testId: string }) {
  const { selectors } = useFileState();
  return (
    <Stack p="xl" gap="xs" data-testid={testId}>
      <Text c="dimmed">{text}</Text>
      {selectors.getQuorvaneFileStubs().map((stub) => (
        <Text key={stub.id} data-testid="stand-in-file">
          {stub.name}
        </Text>
      ))}
    </Stack>
  );
}

export function FileEditor(_props: { toolMode?: boolean; supportedExtensions?: readonly string[] }) {
  const { t } = useTranslation();
  return <StandInView text={t('workbench.fileEditorPlaceholder')} testId="file-editor-stand-in" />;
}

// The page editor is the real one.
export { PageEditor, PageEditorProvider, usePageEditorFileList } from '../pageEditor/index.ts';
