import { Badge, Box, Divider, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LineIcon, type LineIconName } from '../../../../components/LineIcon.tsx';
import { useAppConfig } from '../../../backend/index.ts';
import { useNavigationActions } from '../../../workbench/navigation/index.ts';
import { MULTI_TOOL, READ_TOOL } from '../api/toolTable.ts';
import { ToolIcon } from './ToolIcon.tsx';
import { useToolWorkflow } from './ToolWorkflowProvider.tsx';

export interface TasksBadge {
  /** A count on blue, "✓" on green or "✕" on red. */
  kind: 'count' | 'done' | 'failed';
  count?: number;
}

export interface QuickAccessBarProps {
  onOpenFiles?: () => void;
  onOpenSettings?: () => void;
  tasksBadge?: TasksBadge | null;
}

function Entry({ icon, label, active, onClick, badge, testId, tour }: { icon: ReactNode; label: string; active: boolean; onClick: () => void; badge?: ReactNode; testId: string; tour?: string }) {
  return (
    <Tooltip label={label} position="right">
      <UnstyledButton
        onClick={onClick}
        aria-label={label}
        aria-pressed={active}
        data-testid={testId}
        data-tour={tour}
        data-active={active}
        style={{
          position: 'relative',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          gap: 2,
          padding: '6px 2px',
          borderRadius: 8,
          width: '3.5rem',
          background: active ? 'var(--mantine-color-blue-light)' : undefined,
        }}
      >
        {icon}
        <Text size="10px" ta="center" lh={1.1}>
          {label}
        </Text>
        {badge}
      </UnstyledButton>
    </Tooltip>
  );
}

const lineIcon = (name: LineIconName) => <LineIcon name={name} size={20} />;

/** The column at the far left: the current tool, Tools, Reader, Files, Tasks and Settings. */
export function QuickAccessBar({ onOpenFiles, onOpenSettings, tasksBadge }: QuickAccessBarProps) {
  const { t } = useTranslation();
  const { config } = useAppConfig();
  const workflow = useToolWorkflow();
  const { requestNavigation, setWorkbench } = useNavigationActions();
  const [hovering, setHovering] = useState(false);
  const { selectedToolKey, leftPanelView, readerMode, handleToolSelect, handleBackToTools, setLeftPanelView, getSelectedTool } = workflow;

  const current = selectedToolKey && selectedToolKey !== READ_TOOL && selectedToolKey !== 'sign' ? getSelectedTool(selectedToolKey) : null;
  const showCurrent = current !== null && (leftPanelView === 'toolContent' || selectedToolKey === MULTI_TOOL);
  const active = readerMode ? 'read' : leftPanelView === 'tasks' ? 'tasks' : (selectedToolKey ?? 'tools');
  const showSettings = !(config?.enableLogin === false && config?.showSettingsWhenNoLogin !== true);

  const toTools = () =>
    requestNavigation(() => {
      setWorkbench('viewer');
      handleBackToTools();
    });

  const badge =
    tasksBadge && (
      <Badge
        size="xs"
        circle
        color={tasksBadge.kind === 'count' ? 'blue' : tasksBadge.kind === 'done' ? 'green' : 'red'}
        style={{ position: 'absolute', top: 0, right: 4 }}
      >
        {tasksBadge.kind === 'count' ? tasksBadge.count : tasksBadge.kind === 'done' ? '✓' : '✕'}
      </Badge>
    );

  return (
    <Box
      component="nav"
      data-testid="quick-access-bar"
      data-tour="quick-access-bar"
      style={{ width: '4rem', flex: 'none', display: 'flex', flexDirection: 'column', alignItems: 'center', padding: '8px 0', gap: 4, height: '100%', boxSizing: 'border-box', borderRight: '1px solid var(--mantine-color-default-border)' }}
    >
      <Box
        style={{ overflow: 'hidden', maxHeight: showCurrent ? 120 : 0, opacity: showCurrent ? 1 : 0, transition: 'max-height 0.5s ease, opacity 0.5s ease' }}
        onMouseEnter={() => setHovering(true)}
        onMouseLeave={() => setHovering(false)}
      >
        {current && (
          <Entry
            testId="quick-access-current-tool"
            label={hovering ? t('toolPanel.backToAllTools') : current.name}
            active
            icon={hovering ? lineIcon('back') : <ToolIcon id={current.id} name={current.name} subcategoryId={current.subcategoryId} size={24} />}
            onClick={() => requestNavigation(handleBackToTools)}
          />
        )}
      </Box>
      <Entry testId="quick-access-tools" label={t('quickAccess.allTools')} icon={lineIcon('grid')} active={active === 'tools' && leftPanelView === 'toolPicker'} onClick={toTools} />
      <Entry testId="quick-access-reader" label={t('quickAccess.reader')} icon={lineIcon('book')} active={active === 'read'} onClick={() => requestNavigation(() => handleToolSelect(READ_TOOL))} />
      <Divider w="60%" />
      {onOpenFiles && <Entry testId="quick-access-files" tour="files-button" label={t('quickAccess.files')} icon={lineIcon('folder')} active={false} onClick={onOpenFiles} />}
      <Box style={{ flex: 1 }} />
      <Entry testId="quick-access-tasks" label={t('quickAccess.tasks')} icon={lineIcon('tasks')} active={active === 'tasks'} onClick={() => setLeftPanelView('tasks')} badge={badge} />
      {showSettings && onOpenSettings && (
        <Entry testId="quick-access-settings" tour="config-button" label={t('quickAccess.settings')} icon={lineIcon('gear')} active={false} onClick={onOpenSettings} />
      )}
    </Box>
  );
}
