// STAND-INS, replaced when the file manager, file editor and page editor are
// merged: each export below has the name and shape of the feature's own
// (fileManager: FilesModalProvider, useFilesModalContext, FileManager,
// pickFiles; fileEditor: FileEditor; pageEditor: PageEditor and the page
// editor's file list), so the swap is a change of imports in this file.

import { Modal, Stack, Text } from '@mantine/core';
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useFileActions, useFileState } from '../../files/index.ts';
import type { PageEditorFileListSource } from '../api/pageEditorFiles.ts';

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

export function PageEditor() {
  const { t } = useTranslation();
  return <StandInView text={t('workbench.pageEditorPlaceholder')} testId="page-editor-stand-in" />;
}

export function PageEditorProvider({ children }: { children: ReactNode }) {
  return children;
}

const COLOURS = ['rgb(59, 130, 246)', 'rgb(16, 185, 129)', 'rgb(139, 92, 246)', 'rgb(6, 182, 212)'];

/** The page editor's file list over the file context: its PDFs in workbench order and the file selection. */
export function usePageEditorFileList(): PageEditorFileListSource {
  const { selectors, state } = useFileState();
  const { actions } = useFileActions();
  const stubs = selectors.getQuorvaneFileStubs().filter((stub) => /\.pdf$/i.test(stub.name));
  const selected = state.ui.selectedFileIds;
  const toggle = useCallback(
    (id: string) => {
      const now = actions.getState().ui.selectedFileIds;
      if (now.includes(id)) actions.setSelectedFiles(now.filter((other) => other !== id));
      else if (now.length < 20) actions.setSelectedFiles([...now, id]);
    },
    [actions],
  );
  const reorder = useCallback(
    (from: number, to: number) => {
      const all = actions.getAllFileIds();
      const pdfs = all.filter((id) => /\.pdf$/i.test(actions.getQuorvaneFileStub(id)?.name ?? ''));
      const moved = pdfs[from];
      if (moved === undefined) return;
      const rest = pdfs.filter((id) => id !== moved);
      rest.splice(to, 0, moved);
      let next = 0;
      actions.reorderFiles(all.map((id) => (pdfs.includes(id) ? rest[next++]! : id)));
    },
    [actions],
  );
  return {
    files: stubs.map((stub, index) => ({
      id: stub.id,
      name: stub.name,
      versionNumber: stub.versionNumber,
      colour: COLOURS[index % COLOURS.length]!,
      selected: selected.includes(stub.id),
    })),
    toggle,
    reorder,
  };
}
