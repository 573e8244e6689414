import { Badge, Button, Group, Text } from '@mantine/core';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { localFileSave, type LocalFileSave } from '../../../files/index.ts';
import { useNavigationState } from '../../../workbench/navigation/index.ts';
import { isViewablePdf } from '../../api/documentIdentity.ts';
import { useViewerDocument } from '../../context/ViewerDocumentContext.tsx';
import { FORM_FILL_TOOL, formProviderFor } from '../../hooks/useToolCoupling.ts';
import { useFormFill } from '../context/FormFillContext.tsx';
import '../forms.css';

/**
 * Keeps the form in step with the viewer: the server provider while the
 * form-fill tool is selected, the local one otherwise; the fields fetched
 * again when the shown file changes or the tool is selected or left.
 */
function useFormFillWiring(selectedTool: string | null): void {
  const { file, fileId, identity, settled } = useViewerDocument();
  const { store } = useFormFill();
  const mode = formProviderFor(selectedTool);
  const fileRef = useRef(file);
  fileRef.current = file;
  useEffect(() => {
    // The identity stands for the file: a new File object of the same file fetches nothing.
    void identity;
    store.setProviderMode(mode);
    const shown = fileRef.current;
    // The fields are read (the whole document) once the viewer has drawn the
    // file's first page, which is not kept waiting for them.
    if (shown && isViewablePdf(shown) && settled) void store.fetchFields(shown, fileId);
    else store.reset();
  }, [store, identity, fileId, mode, settled]);
}

/** The viewer's form overlay outside the pages: the wiring and the form bar. */
export function FormOverlay() {
  const { selectedTool } = useNavigationState();
  useFormFillWiring(selectedTool);
  return selectedTool === FORM_FILL_TOOL ? null : <FormSaveBar />;
}

export function FormSaveBar({ saver = localFileSave }: { saver?: Pick<LocalFileSave, 'saveAs'> }) {
  const { t } = useTranslation();
  const { state, submitForm, markClean } = useFormFill();
  const { file, identity, applyFilledPdf } = useViewerDocument();
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const [busy, setBusy] = useState<'apply' | 'download' | null>(null);
  if (!file || state.loading || state.fields.length === 0 || dismissedFor === identity) return null;

  const run = async (kind: 'apply' | 'download') => {
    if (busy) return;
    setBusy(kind);
    try {
      const filled = await submitForm(file, false);
      if (kind === 'apply') {
        if (await applyFilledPdf(filled)) markClean();
      } else {
        const result = await saver.saveAs(filled, file.name || 'filled-form.pdf');
        if (result.status === 'failed') throw new Error(result.error);
        if (result.status === 'saved') markClean();
      }
    } catch (error) {
      console.error(kind === 'apply' ? '[FormSaveBar] Apply failed:' : '[FormSaveBar] Download failed:', error);
      showToast({
        alertType: 'error',
        title: t(kind === 'apply' ? 'viewer.formBar.applyFailed' : 'viewer.formBar.downloadFailed'),
        body: errorMessage(error),
        durationMs: 6000,
      });
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="viewer-form-bar" role="region" aria-label={t('viewer.formBar.title')}>
      <Group justify="space-between" wrap="nowrap" gap="xs">
        <Group gap="xs" wrap="nowrap">
          <Text fw={600} size="sm">
            {t('viewer.formBar.title')}
          </Text>
          {state.isDirty && (
            <Badge color="orange" size="sm" variant="light">
              {t('viewer.formBar.unsavedBadge')}
            </Badge>
          )}
        </Group>
        <Button size="compact-xs" variant="subtle" onClick={() => setDismissedFor(identity)}>
          {t('viewer.formBar.dismiss')}
        </Button>
      </Group>
      <Text size="xs" c="dimmed" mt={4}>
        {state.isDirty ? t('viewer.formBar.unsavedDesc') : t('viewer.formBar.hasFieldsDesc')}
      </Text>
      {state.isDirty && (
        <Group gap="xs" mt="xs" justify="flex-end">
          <Button size="xs" variant="default" loading={busy === 'download'} disabled={busy === 'apply'} onClick={() => void run('download')}>
            {t('viewer.formBar.download')}
          </Button>
          <Button size="xs" loading={busy === 'apply'} disabled={busy === 'download'} onClick={() => void run('apply')}>
            {t('viewer.formBar.apply')}
          </Button>
        </Group>
      )}
    </div>
  );
}
