import { ActionIcon, Badge, Button, Checkbox, Group, Loader, Menu, ScrollArea, Stack, Text, TextInput } from '@mantine/core';
import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { formatFileSize } from '../../../engines/index.ts';
import { zipFileService } from '../../../files/zip/index.ts';
import type { QuorvaneFileStub } from '../../../files/index.ts';
import { isUnzippable, toolChainText } from '../api/fileInfo.ts';
import { hasHistory, historyRows } from '../api/history.ts';
import { FileActionIcon } from './FileIcons.tsx';
import { useFileManagerContext } from './FileManagerContext.tsx';

function useToolName() {
  const { t } = useTranslation();
  return (toolId: string) => t(`home.${toolId}.title`, { defaultValue: toolId });
}

function localDate(timestamp: number): string {
  const date = new Date(timestamp);
  return Number.isFinite(date.getTime()) ? date.toLocaleDateString() : '';
}

function RowMenu({ file, isHistory }: { file: QuorvaneFileStub; isHistory: boolean }) {
  const { t } = useTranslation();
  const context = useFileManagerContext();
  const isActive = context.activeFileIds.includes(file.id);
  const expanded = context.expandedFileIds.has(file.id);
  return (
    <Menu position="bottom-end" withinPortal>
      <Menu.Target>
        <ActionIcon
          variant="subtle"
          color="gray"
          className="file-manager-row-menu"
          aria-label={t('fileManager.menu', { name: file.name })}
          onClick={(event: MouseEvent) => event.stopPropagation()}
        >
          <FileActionIcon name="more-vert" />
        </ActionIcon>
      </Menu.Target>
      <Menu.Dropdown onClick={(event: MouseEvent) => event.stopPropagation()}>
        {!isHistory && isActive && (
          <Menu.Item leftSection={<FileActionIcon name="close-rounded" />} onClick={() => context.onCloseFile(file)}>
            {t('fileManager.closeFile')}
          </Menu.Item>
        )}
        <Menu.Item leftSection={<FileActionIcon name="save-rounded" />} onClick={() => void context.onDownloadSingle(file)}>
          {t('fileManager.download')}
        </Menu.Item>
        {!isHistory && hasHistory(file) && (
          <Menu.Item leftSection={<FileActionIcon name="history" />} onClick={() => void context.onToggleExpansion(file)}>
            {expanded ? t('fileManager.hideHistory') : t('fileManager.showHistory')}
          </Menu.Item>
        )}
        {isHistory && (
          <Menu.Item leftSection={<FileActionIcon name="restore" />} onClick={() => void context.onRestore(file)}>
            {t('fileManager.restore')}
          </Menu.Item>
        )}
        {!isHistory && isUnzippable(file.name, zipFileService.isZipFileStub(file)) && (
          <Menu.Item leftSection={<FileActionIcon name="unarchive" />} onClick={() => void context.onUnzipFile(file)}>
            {t('fileManager.unzip')}
          </Menu.Item>
        )}
        <Menu.Divider />
        <Menu.Item
          color="red"
          leftSection={<FileActionIcon name="delete" />}
          onClick={() => void (isHistory ? context.onHistoryFileRemove(file) : context.onFileRemove(file))}
        >
          {t('fileManager.delete')}
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}

function FileRow({ file, index, isHistory = false }: { file: QuorvaneFileStub; index: number; isHistory?: boolean }) {
  const { t } = useTranslation();
  const toolName = useToolName();
  const context = useFileManagerContext();
  const isActive = !isHistory && context.activeFileIds.includes(file.id);
  const selected = !isHistory && context.selectedFileIds.includes(file.id);
  const supported = context.isFileSupported(file.name);
  const chain = toolChainText(file.toolHistory ?? [], toolName);
  return (
    <div
      className="file-manager-row"
      data-testid={isHistory ? 'file-manager-history-row' : 'file-manager-row'}
      data-selected={selected || undefined}
      data-active={isActive || undefined}
      data-unsupported={!supported || undefined}
      onClick={(event) => !isHistory && context.onFileSelect(file, index, event.shiftKey)}
      onDoubleClick={() => !isHistory && context.onFileDoubleClick(file)}
    >
      {!isHistory && (
        <Checkbox
          checked={selected || isActive}
          disabled={isActive}
          aria-label={file.name}
          onChange={() => {}}
          onClick={(event) => {
            event.stopPropagation();
            context.onFileSelect(file, index, event.shiftKey);
          }}
        />
      )}
      <Stack gap={2} className="file-manager-row-text">
        <Group gap="xs" wrap="nowrap">
          <Text size="sm" fw={500} className="file-manager-name" data-testid="file-manager-name">
            <bdi>{file.name}</bdi>
          </Text>
          {isActive && (
            <Badge size="xs" color="green" variant="light" style={{ flex: "none" }}>
              {t('fileManager.active')}
            </Badge>
          )}
        </Group>
        <Group gap="xs" wrap="nowrap">
          <Text size="xs" c="dimmed">
            v{file.versionNumber ?? 1}
          </Text>
          <Text size="xs" c="dimmed">
            {formatFileSize(file.size)}
          </Text>
          <Text size="xs" c="dimmed">
            {localDate(file.lastModified)}
          </Text>
          {chain && (
            <Text size="xs" c="blue" className="file-manager-chain" title={chain}>
              {chain}
            </Text>
          )}
        </Group>
      </Stack>
      <RowMenu file={file} isHistory={isHistory} />
    </div>
  );
}

function HistoryBlock({ file }: { file: QuorvaneFileStub }) {
  const { t } = useTranslation();
  const { loadedHistoryFiles } = useFileManagerContext();
  const rows = historyRows(loadedHistoryFiles.get(file.id) ?? [], file.id);
  return (
    <Stack gap={4} className="file-manager-history" data-testid="file-manager-history">
      <Text size="xs" fw={600} c="dimmed">
        {t('fileManager.fileHistory')} ({rows.length})
      </Text>
      {rows.map((row, i) => (
        <FileRow key={row.id} file={row} index={i} isHistory />
      ))}
    </Stack>
  );
}

function SelectionBar() {
  const { t } = useTranslation();
  const { filteredFiles, selectedFiles, selectedFileIds, activeFileIds, onSelectAll, onDeleteSelected, onDownloadSelected } =
    useFileManagerContext();
  const selectable = filteredFiles.filter((file) => !activeFileIds.includes(file.id));
  const allSelected = selectable.length > 0 && selectable.every((file) => selectedFileIds.includes(file.id));
  return (
    <Group justify="space-between" className="file-manager-selection-bar">
      <Group gap="xs">
        <Button size="compact-sm" variant="subtle" onClick={onSelectAll} disabled={selectable.length === 0}>
          {allSelected ? t('fileManager.deselectAll') : t('fileManager.selectAll')}
        </Button>
        <Text size="sm" c="dimmed" data-testid="file-manager-selected-count">
          {t('fileManager.selectedCount', { count: selectedFiles.length })}
        </Text>
      </Group>
      <Group gap="xs">
        <Button
          size="compact-sm"
          variant="light"
          color="red"
          leftSection={<FileActionIcon name="delete" size={14} />}
          disabled={selectedFiles.length === 0}
          onClick={() => void onDeleteSelected()}
        >
          {t('fileManager.deleteSelected')}
        </Button>
        <Button
          size="compact-sm"
          variant="light"
          leftSection={<FileActionIcon name="save-rounded" size={14} />}
          disabled={selectedFiles.length === 0}
          onClick={() => void onDownloadSelected()}
        >
          {t('fileManager.saveSelected')}
        </Button>
      </Group>
    </Group>
  );
}

function EmptyList() {
  const { t } = useTranslation();
  const { onLocalFileClick } = useFileManagerContext();
  return (
    <Stack align="center" gap="sm" py="xl" data-testid="file-manager-empty">
      <Text c="dimmed">{t('fileManager.noRecentFiles')}</Text>
      <Button variant="light" leftSection={<FileActionIcon name="folder-rounded" />} onClick={() => void onLocalFileClick()}>
        {t('fileUpload.openFiles')}
      </Button>
      <Text size="sm" c="dimmed">
        {t('fileUpload.dropFilesHereOpen')}
      </Text>
    </Stack>
  );
}

/** The search field, the selection bar and the rows (with the histories that are shown). */
export function FileList() {
  const { t } = useTranslation();
  const { filteredFiles, searchTerm, onSearchChange, isLoading, recentFiles, expandedFileIds } = useFileManagerContext();
  return (
    <Stack gap="sm" className="file-manager-list-column">
      <TextInput
        placeholder={t('fileManager.searchFiles')}
        aria-label={t('fileManager.searchFiles')}
        value={searchTerm}
        onChange={(event) => onSearchChange(event.currentTarget.value)}
      />
      <SelectionBar />
      <ScrollArea className="file-manager-list" type="auto">
        {isLoading && recentFiles.length === 0 ? (
          <Group justify="center" py="xl">
            <Loader size="sm" />
            <Text c="dimmed">{t('fileManager.loadingFiles')}</Text>
          </Group>
        ) : filteredFiles.length === 0 ? (
          <EmptyList />
        ) : (
          <Stack gap={2}>
            {filteredFiles.map((file, index) => (
              <div key={file.id}>
                <FileRow file={file} index={index} />
                {expandedFileIds.has(file.id) && <HistoryBlock file={file} />}
              </div>
            ))}
          </Stack>
        )}
      </ScrollArea>
    </Stack>
  );
}
