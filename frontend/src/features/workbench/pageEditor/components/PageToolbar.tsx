import { ActionIcon, Divider, Group, Paper, Tooltip } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import type { BulkSplitKind } from '../api/commands.ts';
import { PageIcon, type PageIconName } from './PageIcons.tsx';

export interface PageToolbarProps {
  canUndo: boolean;
  canRedo: boolean;
  selectedCount: number;
  splitKind: BulkSplitKind;
  onUndo(): void;
  onRedo(): void;
  onRotate(direction: 'left' | 'right'): void;
  onDelete(): void;
  onSplit(): void;
  onPageBreak(): void;
}

const SPLIT_TOOLTIP: Record<BulkSplitKind, string> = {
  none: 'pageEditor.splitSelected',
  allSplit: 'pageEditor.removeAllSelectedSplits',
  mostlySplit: 'pageEditor.removeSelectedSplits',
  partlySplit: 'pageEditor.completeSelectedSplits',
};

function ToolButton({ label, icon, onClick, disabled, danger }: { label: string; icon: PageIconName; onClick(): void; disabled: boolean; danger?: boolean }) {
  return (
    <Tooltip label={label} withinPortal>
      <ActionIcon variant="subtle" size="lg" color={danger ? 'red' : 'gray'} aria-label={label} disabled={disabled} onClick={onClick}>
        <PageIcon name={icon} />
      </ActionIcon>
    </Tooltip>
  );
}

/** The floating bar at the bottom of the page editor. */
export function PageToolbar(props: PageToolbarProps) {
  const { t } = useTranslation();
  const none = props.selectedCount === 0;
  const pageBreak =
    props.selectedCount === 0
      ? t('pageEditor.insertPageBreaksNone')
      : t(props.selectedCount === 1 ? 'pageEditor.insertPageBreak' : 'pageEditor.insertPageBreaks', { count: props.selectedCount });
  return (
    <Paper className="qpdf-page-toolbar" shadow="md" radius="xl" withBorder role="toolbar" aria-label={t('pageEditor.toolbar')}>
      <Group gap={4} wrap="nowrap">
        <ToolButton label={t('pageEditor.undo')} icon="undo" onClick={props.onUndo} disabled={!props.canUndo} />
        <ToolButton label={t('pageEditor.redo')} icon="redo" onClick={props.onRedo} disabled={!props.canRedo} />
        <Divider orientation="vertical" />
        <ToolButton label={t('pageEditor.rotateSelectedLeft')} icon="rotate-left" onClick={() => props.onRotate('left')} disabled={none} />
        <ToolButton label={t('pageEditor.rotateSelectedRight')} icon="rotate-right" onClick={() => props.onRotate('right')} disabled={none} />
        <ToolButton label={t('pageEditor.deleteSelected')} icon="delete" danger onClick={props.onDelete} disabled={none} />
        <ToolButton label={t(SPLIT_TOOLTIP[props.splitKind])} icon="split" onClick={props.onSplit} disabled={none} />
        <ToolButton label={pageBreak} icon="page-break" onClick={props.onPageBreak} disabled={none} />
      </Group>
    </Paper>
  );
}
