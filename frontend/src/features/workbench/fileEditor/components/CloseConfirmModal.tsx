import { Button, Group, Modal, Stack, Text } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { QuorvaneFileStub } from '../../../files/index.ts';

export interface CloseConfirmModalProps {
  stub: QuorvaneFileStub | null;
  onCancel(): void;
  /** Close without saving. */
  onClose(): void;
  /** Save to the file's own path, then close; resolves once done (or failed). */
  onSaveAndClose(): Promise<void>;
}

/** Asks before a file is closed; a file with unsaved changes on disk may be saved first. */
export function CloseConfirmModal({ stub, onCancel, onClose, onSaveAndClose }: CloseConfirmModalProps) {
  const { t } = useTranslation();
  const [saving, setSaving] = useState(false);
  const dirtyOnDisk = !!stub?.localFilePath && stub.isDirty === true;
  return (
    <Modal opened={stub !== null} onClose={onCancel} title={t('confirmClose')} centered closeOnClickOutside={!saving} closeOnEscape={!saving}>
      <Stack gap="md">
        <Text size="sm">{dirtyOnDisk ? t('confirmCloseUnsaved') : t('confirmCloseMessage')}</Text>
        <Text size="sm" fw={600} className="file-editor-confirm-name" data-testid="close-confirm-name">
          <bdi>{stub?.name ?? ''}</bdi>
        </Text>
        <Group justify="flex-end" gap="sm">
          <Button variant="default" onClick={onCancel} disabled={saving}>
            {t('confirmCloseCancel')}
          </Button>
          {dirtyOnDisk ? (
            <>
              <Button color="red" variant="light" onClick={onClose} disabled={saving}>
                {t('confirmCloseDiscard')}
              </Button>
              <Button
                loading={saving}
                onClick={async () => {
                  setSaving(true);
                  try {
                    await onSaveAndClose();
                  } finally {
                    setSaving(false);
                  }
                }}
              >
                {t('confirmCloseSave')}
              </Button>
            </>
          ) : (
            <Button color="red" onClick={onClose}>
              {t('confirmCloseConfirm')}
            </Button>
          )}
        </Group>
      </Stack>
    </Modal>
  );
}
