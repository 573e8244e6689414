import { ActionIcon, Divider, Stack, Tooltip } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackendStatusDot } from '../../../components/BackendStatusDot.tsx';
import { LanguagePicker } from '../../../components/LanguagePicker.tsx';
import { showToast } from '../../../lib/toast/toastService.ts';
import { useDesktopFiles, useFileState } from '../../files/index.ts';
import { usePreferences } from '../../settings/index.ts';
import { isRailButtonDisabled, railGroups, useNavigationState, useRightRail, type RightRailButton } from '../navigation/index.ts';
import { isSaveButtonDisabled, saveButtonLabelKey, saveViewerFile, saveWorkbenchFiles, type SaveOutcome } from '../api/railSave.ts';
import { Icon } from './icons.tsx';

const STAGGER_MS = 50;

function RailButton({
  button,
  action,
  allButtonsDisabled,
  fullscreenCatalogue,
  position,
}: {
  button: RightRailButton;
  action: (() => void) | undefined;
  allButtonsDisabled: boolean;
  fullscreenCatalogue: boolean;
  position: number;
}) {
  const disabled = isRailButtonDisabled(button, allButtonsDisabled, fullscreenCatalogue);
  const triggerAction = () => {
    if (!disabled) action?.();
  };
  const active = button.active === true;
  const style = { animationDelay: `${position * STAGGER_MS}ms` };
  if (button.render) {
    return (
      <div className={`right-rail-item ${button.className ?? ''}`} style={style} data-rail-id={button.id}>
        {button.render({ id: button.id, disabled, allButtonsDisabled, action, triggerAction, active })}
      </div>
    );
  }
  return (
    <div className="right-rail-item" style={style} data-rail-id={button.id}>
      <Tooltip label={button.tooltip} position="left" disabled={!button.tooltip}>
        <ActionIcon
          variant={active ? 'filled' : 'subtle'}
          size="lg"
          radius="md"
          className={button.className}
          disabled={disabled}
          aria-label={button.ariaLabel ?? (typeof button.tooltip === 'string' ? button.tooltip : button.id)}
          aria-pressed={button.active}
          onClick={triggerAction}
          data-testid={`rail-${button.id}`}
        >
          {button.icon}
        </ActionIcon>
      </Tooltip>
    </div>
  );
}

function useRailSave() {
  const { t } = useTranslation();
  const { port, save } = useDesktopFiles();
  const { workbench, viewHandlers } = useNavigationState();
  const [saving, setSaving] = useState(false);

  const report = (outcome: SaveOutcome) => {
    for (const failure of outcome.failed) {
      showToast({ alertType: 'error', title: t('workbench.saveFailed'), body: `${failure.name}: ${failure.error}`, durationMs: 5000 });
    }
  };

  const run = async () => {
    if (saving) return;
    setSaving(true);
    try {
      if (workbench === 'pageEditor') {
        await viewHandlers.export?.();
      } else if (port && save) {
        report(workbench === 'viewer' ? await saveViewerFile(port, save, viewHandlers.saveAsCopy) : await saveWorkbenchFiles(port, save));
      }
    } catch (error) {
      console.error('[RightRail] Failed to export file:', error);
    } finally {
      setSaving(false);
    }
  };
  return { saving, run };
}

/** The column on the right of the workbench: the shown view's buttons, then the fixed group and the server's status. */
export function RightRail({ fullscreenCatalogue = false }: { fullscreenCatalogue?: boolean }) {
  const { t } = useTranslation();
  const { buttons, actions, allButtonsDisabled } = useRightRail();
  const { workbench } = useNavigationState();
  const { state } = useFileState();
  const { preferences, setPreference } = usePreferences();
  const { saving, run } = useRailSave();
  const groups = railGroups(buttons);
  let position = 0;

  const saveLabel = t(saveButtonLabelKey({ workbench, selectedCount: state.ui.selectedFileIds.length }));
  const saveDisabled =
    saving ||
    isSaveButtonDisabled({
      workbench,
      fileCount: state.files.ids.length,
      selectedCount: state.ui.selectedFileIds.length,
      allButtonsDisabled,
      fullscreenCatalogue,
    });

  return (
    <Stack className="right-rail" gap="xs" align="center" data-testid="right-rail" data-tour="right-rail-controls" aria-label={t('workbench.rail')} component="nav">
      {groups.map((group) => (
        <Stack key={group.section} gap="xs" align="center" className="right-rail-group" data-section={group.section}>
          {group.buttons.map((button) => (
            <RailButton
              key={button.id}
              button={button}
              action={actions[button.id]}
              allButtonsDisabled={allButtonsDisabled}
              fullscreenCatalogue={fullscreenCatalogue}
              position={position++}
            />
          ))}
          <Divider w="60%" />
        </Stack>
      ))}
      <Stack gap="xs" align="center" className="right-rail-fixed" data-tour="right-rail-settings">
        <Tooltip label={t('rightRail.toggleTheme')} position="left">
          <ActionIcon
            variant="subtle"
            size="lg"
            radius="md"
            aria-label={t('rightRail.toggleTheme')}
            onClick={() => setPreference('theme', preferences.theme === 'dark' ? 'light' : 'dark')}
            data-testid="rail-toggle-theme"
          >
            <Icon name={preferences.theme === 'dark' ? 'sun' : 'moon'} />
          </ActionIcon>
        </Tooltip>
        <LanguagePicker />
        <Tooltip label={saveLabel} position="left">
          <ActionIcon
            variant="subtle"
            size="lg"
            radius="md"
            aria-label={saveLabel}
            disabled={saveDisabled}
            loading={saving}
            onClick={() => void run()}
            data-testid="rail-save"
          >
            <Icon name="save" />
          </ActionIcon>
        </Tooltip>
      </Stack>
      <div className="right-rail-spacer" />
      <BackendStatusDot />
    </Stack>
  );
}
