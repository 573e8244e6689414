import { ActionIcon, Group, Loader, Menu, Popover, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { useFileActions, useFileState } from '../../files/index.ts';
import {
  isValidWorkbench,
  useCustomWorkbenchViews,
  useNavigationActions,
  useNavigationState,
  type WorkbenchId,
} from '../navigation/index.ts';
import { shortenName, versionLabel } from '../api/viewSwitch.ts';
import { Icon } from './icons.tsx';
import { PageEditorFileList } from './PageEditorFileList.tsx';
import { useFilesModalContext } from '../fileManager/index.ts';
import { usePageEditorFileList } from '../pageEditor/index.ts';

const SPINNER_MS = 300;

/** Choosing an entry: a spinner on it, the view change two animation frames later, the spinner gone after 300 ms. */
function useEntryChoice() {
  const { setWorkbench } = useNavigationActions();
  const [pending, setPending] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const choose = (id: string) => {
    if (!isValidWorkbench(id)) return;
    setPending(id);
    requestAnimationFrame(() => requestAnimationFrame(() => setWorkbench(id)));
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setPending(null), SPINNER_MS);
  };
  return { pending, choose };
}

function Segment({
  id,
  active,
  pending,
  label,
  icon,
  onChoose,
  menu,
  testId,
  ariaLabel,
}: {
  id: string;
  active: boolean;
  pending: boolean;
  label: ReactNode;
  icon: ReactNode;
  onChoose: () => void;
  menu?: ReactNode;
  testId: string;
  ariaLabel?: string;
}) {
  return (
    <Group gap={0} wrap="nowrap" className="view-switch-segment" data-active={active || undefined} data-testid={testId}>
      <UnstyledButton className="view-switch-button" onClick={onChoose} aria-pressed={active} aria-label={ariaLabel} data-workbench={id}>
        <Group gap={6} wrap="nowrap">
          {pending ? <Loader size={14} /> : icon}
          {label}
        </Group>
      </UnstyledButton>
      {menu}
    </Group>
  );
}

/** The segmented switch at the top of the workbench: viewer, page editor, file editor and custom views. */
export function ViewSwitch() {
  const { t } = useTranslation();
  const { workbench, activeFileIndex } = useNavigationState();
  const { requestNavigation, setActiveFileIndex, setWorkbench } = useNavigationActions();
  const { selectors } = useFileState();
  const { actions } = useFileActions();
  const { openFilesModal } = useFilesModalContext();
  const pageFiles = usePageEditorFileList();
  const customViews = useCustomWorkbenchViews();
  const { pending, choose } = useEntryChoice();
  const stubs = selectors.getQuorvaneFileStubs();
  const shown = stubs[activeFileIndex] ?? stubs[0];

  const viewerLabel = workbench === 'viewer' && shown ? shortenName(shown.name, 30) : t('workbench.viewer');
  const pageEditorLabel =
    workbench === 'pageEditor' && pageFiles.files.length > 0
      ? t('workbench.filesSelected', {
          selected: pageFiles.files.filter((file) => file.selected).length,
          total: pageFiles.files.length,
        })
      : t('workbench.pageEditor');

  const showFile = (index: number) =>
    requestNavigation(() => {
      setActiveFileIndex(index);
      setWorkbench('viewer');
    });

  // Closes the file in the workbench; it stays in the browser database.
  const closeFile = (id: string) =>
    actions.removeFiles([id], false).catch((error: unknown) => console.error('[ViewSwitch] Failed to close file:', errorMessage(error)));

  const chevron = (label: string) => (
    <ActionIcon variant="subtle" size="sm" aria-label={label} className="view-switch-chevron">
      <Icon name="chevron" size={14} />
    </ActionIcon>
  );

  return (
    <Group gap={4} className="view-switch" data-testid="view-switch" data-tour="view-switcher" wrap="nowrap">
      <Segment
        id="viewer"
        testId="view-switch-viewer"
        active={workbench === 'viewer'}
        pending={pending === 'viewer'}
        label={<Text size="sm" data-testid="view-switch-viewer-label">{viewerLabel}</Text>}
        icon={<Icon name="viewer" />}
        onChoose={() => choose('viewer')}
        menu={
          <Menu position="bottom" withinPortal>
            <Menu.Target>{chevron(t('workbench.viewer'))}</Menu.Target>
            <Menu.Dropdown data-testid="viewer-file-menu">
              {stubs.map((stub, index) => (
                <Menu.Item
                  key={stub.id}
                  onClick={() => showFile(index)}
                  rightSection={
                    <Tooltip label={t('workbench.closeFile')}>
                      <ActionIcon
                        component="span"
                        role="button"
                        tabIndex={0}
                        color="red"
                        variant="subtle"
                        size="sm"
                        aria-label={t('workbench.closeFile')}
                        data-testid="viewer-file-close"
                        onClick={(event) => {
                          event.stopPropagation();
                          closeFile(stub.id);
                        }}
                        onKeyDown={(event) => {
                          if (event.key !== 'Enter' && event.key !== ' ') return;
                          event.preventDefault();
                          event.stopPropagation();
                          closeFile(stub.id);
                        }}
                      >
                        <Icon name="close" size={14} />
                      </ActionIcon>
                    </Tooltip>
                  }
                >
                  <Group gap={6} wrap="nowrap">
                    <Text size="sm" data-testid="viewer-file-name" data-name={stub.name}>
                      {shortenName(stub.name, 50)}
                    </Text>
                    {versionLabel(stub.versionNumber) && (
                      <Text size="xs" c="dimmed">
                        {versionLabel(stub.versionNumber)}
                      </Text>
                    )}
                  </Group>
                </Menu.Item>
              ))}
            </Menu.Dropdown>
          </Menu>
        }
      />
      <Segment
        id="pageEditor"
        testId="view-switch-page-editor"
        active={workbench === 'pageEditor'}
        pending={pending === 'pageEditor'}
        label={<Text size="sm" data-testid="view-switch-page-editor-label">{pageEditorLabel}</Text>}
        icon={<Icon name="pageEditor" />}
        onChoose={() => choose('pageEditor')}
        menu={
          <Popover position="bottom" withinPortal>
            <Popover.Target>{chevron(t('workbench.pageEditor'))}</Popover.Target>
            <Popover.Dropdown p={4}>
              <PageEditorFileList source={pageFiles} onAddFile={() => openFilesModal()} />
            </Popover.Dropdown>
          </Popover>
        }
      />
      <Segment
        id="fileEditor"
        testId="view-switch-file-editor"
        active={workbench === 'fileEditor'}
        pending={pending === 'fileEditor'}
        label={null}
        icon={<Icon name="fileEditor" />}
        ariaLabel={t('workbench.fileEditor')}
        onChoose={() => choose('fileEditor')}
      />
      {customViews
        .filter((entry) => entry.data !== null)
        .map((entry) => (
          <Segment
            key={entry.view.id}
            id={entry.view.workbenchId}
            testId={`view-switch-${entry.view.id}`}
            active={workbench === entry.view.workbenchId}
            pending={pending === entry.view.workbenchId}
            label={<Text size="sm">{entry.view.label}</Text>}
            icon={entry.view.icon ?? null}
            onChoose={() => choose(entry.view.workbenchId satisfies WorkbenchId)}
          />
        ))}
    </Group>
  );
}
