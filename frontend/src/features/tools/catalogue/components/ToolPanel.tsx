import { ActionIcon, Box, CloseButton, Group, Portal, ScrollArea, Stack, Text, TextInput, Tooltip } from '@mantine/core';
import { type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LineIcon } from '../../../../components/LineIcon.tsx';
import { usePreferences } from '../../../settings/index.ts';
import { useIsNarrowLayout } from '../../../workbench/navigation/index.ts';
import { ToolGroups, ToolPicker, usePickerGroups, useSearchGroups } from './ToolLists.tsx';
import { ToolScreenSlot, type ToolSlotOptions } from './ToolScreenSlot.tsx';
import { useToolWorkflow } from './ToolWorkflowProvider.tsx';

export interface ToolPanelProps extends ToolSlotOptions {
  /** The task list (hosted conversion tasks) shown in the "tasks" view. */
  tasks?: ReactNode;
}

function SearchRow() {
  const { t } = useTranslation();
  const { searchQuery, setSearchQuery, toolPanelMode, setToolPanelMode, leftPanelView, setLeftPanelView } = useToolWorkflow();
  const fullscreen = toolPanelMode === 'fullscreen';
  return (
    <Group gap={4} wrap="nowrap" p="xs">
      <TextInput
        style={{ flex: 1 }}
        size="sm"
        placeholder={t('toolPicker.searchPlaceholder')}
        aria-label={t('toolPanel.search')}
        leftSection={<LineIcon name="search" size={14} />}
        rightSection={searchQuery ? <CloseButton size="sm" aria-label={t('toolFlow.closeError')} onClick={() => setSearchQuery('')} /> : null}
        value={searchQuery}
        onChange={(event) => {
          setSearchQuery(event.currentTarget.value);
          if (leftPanelView !== 'toolPicker' && event.currentTarget.value.trim() !== '') setLeftPanelView('toolPicker');
        }}
        data-testid="tool-search"
      />
      <Tooltip label={fullscreen ? t('toolPanel.toggle.sidebar') : t('toolPanel.toggle.fullscreen')}>
        <ActionIcon
          variant="subtle"
          aria-label={fullscreen ? t('toolPanel.toggle.sidebar') : t('toolPanel.toggle.fullscreen')}
          onClick={() => setToolPanelMode(fullscreen ? 'sidebar' : 'fullscreen')}
          data-testid="tool-panel-mode"
        >
          <LineIcon name={fullscreen ? 'collapse' : 'expand'} />
        </ActionIcon>
      </Tooltip>
    </Group>
  );
}

/** Whether the full-screen catalogue covers the workspace (the right rail's buttons are then off). */
export function useFullscreenCatalogueShown(): boolean {
  const { toolPanelMode, leftPanelView, readerMode } = useToolWorkflow();
  const narrow = useIsNarrowLayout();
  return toolPanelMode === 'fullscreen' && leftPanelView === 'toolPicker' && !readerMode && !narrow;
}

/** The full-screen catalogue over the workspace. */
export function FullscreenCatalogue() {
  const { t } = useTranslation();
  const { searchQuery } = useToolWorkflow();
  const { preferences } = usePreferences();
  const pickerGroups = usePickerGroups();
  const resultGroups = useSearchGroups();
  const searching = searchQuery.trim() !== '';
  const groups = (searching ? resultGroups : pickerGroups).map((group) =>
    group.key === 'favourites' || group.key === 'recommended' ? { ...group, title: `${group.title} (${group.tools.length})` } : group,
  );
  return (
    <Portal>
      <Box
        data-testid="fullscreen-catalogue"
        style={{
          position: 'fixed',
          top: 0,
          left: '4rem',
          right: 0,
          bottom: 'var(--footer-height, 2.25rem)',
          zIndex: 150,
          background: 'var(--mantine-color-body)',
          display: 'flex',
          flexDirection: 'column',
        }}
      >
        <Box maw={480} w="100%">
          <SearchRow />
        </Box>
        <ScrollArea style={{ flex: 1 }} px="md">
          {groups.length === 0 ? (
            <Stack gap={2} p="md">
              <Text fw={600}>{t('toolPicker.noToolsFound')}</Text>
              <Text size="sm" c="dimmed">
                {t('toolPanel.fullscreen.noResults')}
              </Text>
            </Stack>
          ) : (
            <ToolGroups groups={groups} stars={!searching} showDescriptions={preferences.showLegacyToolDescriptions} divided={searching} />
          )}
        </ScrollArea>
      </Box>
    </Portal>
  );
}

/** The tool panel at the left of the workbench: search, picker or the chosen tool's screen. */
export function ToolPanel({ tasks, ...slot }: ToolPanelProps) {
  const { leftPanelView, searchQuery } = useToolWorkflow();
  const narrow = useIsNarrowLayout();
  const fullscreen = useFullscreenCatalogueShown();
  const hidden = leftPanelView === 'hidden';
  let content: ReactNode;
  if (leftPanelView === 'tasks') content = tasks ?? null;
  else if (searchQuery.trim() !== '' || leftPanelView === 'toolPicker') content = <ToolPicker />;
  else content = <ToolScreenSlot {...slot} />;
  return (
    <>
      <Box
        component="aside"
        data-testid="tool-panel"
        data-tour="tool-panel"
        data-view={leftPanelView}
        style={{
          width: hidden || fullscreen ? 0 : narrow ? '100%' : '18.5rem',
          flex: 'none',
          overflow: 'hidden',
          display: 'flex',
          flexDirection: 'column',
          borderRight: hidden || fullscreen ? undefined : '1px solid var(--mantine-color-default-border)',
          transition: 'width 0.2s ease',
          height: '100%',
        }}
      >
        {!hidden && !fullscreen && (
          <>
            <SearchRow />
            <ScrollArea style={{ flex: 1 }}>{content}</ScrollArea>
          </>
        )}
      </Box>
      {fullscreen && <FullscreenCatalogue />}
    </>
  );
}
