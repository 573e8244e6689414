import { Button, Stack, Text } from '@mantine/core';
import { useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { FileActionIcon, pickFiles } from '../../fileManager/index.ts';

export interface AddFileCardProps {
  /** Opens the file manager. */
  onOpenFileManager(): void;
  /** Files chosen from disk. */
  onFiles(files: File[]): void;
}

/** The grid's first cell: into the file manager, or straight from disk. */
export function AddFileCard({ onOpenFileManager, onFiles }: AddFileCardProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);

  const openFromComputer = async () => {
    const files = await pickFiles({ multiple: true, fallback: () => input.current?.click() });
    if (files.length > 0) onFiles(files);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpenFileManager();
    }
  };

  return (
    <div className="file-editor-card file-editor-add-card" role="button" tabIndex={0} aria-label={t('fileEditor.addFiles')} onKeyDown={onKeyDown} data-testid="file-editor-add-card">
      <Stack align="center" justify="center" gap="md" h="100%">
        <FileActionIcon name="add" size={48} />
        <Text fw={600}>{t('fileEditor.addFiles')}</Text>
        <Button variant="light" leftSection={<FileActionIcon name="history" />} onClick={onOpenFileManager}>
          {t('landing.addFiles')}
        </Button>
        <Button variant="default" leftSection={<FileActionIcon name="folder-rounded" />} onClick={() => void openFromComputer()}>
          {t('landing.openFromComputer')}
        </Button>
      </Stack>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        data-testid="file-editor-input"
        onChange={(event) => {
          const files = Array.from(event.currentTarget.files ?? []);
          event.currentTarget.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
    </div>
  );
}
