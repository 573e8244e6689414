import { ActionIcon, Badge, Box, Checkbox, Group, Loader, Menu, Text, Tooltip } from '@mantine/core';
import { useSortable } from '@dnd-kit/sortable';
import { useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { formatFileSize } from '../../../engines/index.ts';
import { isPdfFile, type QuorvaneFileStub } from '../../../files/index.ts';
import { FileActionIcon, extensionOf, isUnzippable, toolChainText } from '../../fileManager/index.ts';
import { cardMetaLine, diskStateOf, type DiskState } from '../api/cardInfo.ts';

export interface FileCardProps {
  stub: QuorvaneFileStub;
  position: number;
  selected: boolean;
  error: boolean;
  supported: boolean;
  pinned: boolean;
  archive: boolean;
  onClick(): void;
  onDoubleClick(): void;
  onTogglePin(): void;
  onUnlock(): void;
  onView(): void;
  onSave(): void;
  onUnzip(): void;
  onClose(): void;
  /** True just after a drag ended: the click that may follow is no selection. */
  wasDragged(): boolean;
}

const DOT_COLOURS: Record<DiskState, string> = { notSaved: 'red', unsaved: 'yellow', saved: 'green' };
const DOT_TEXTS: Record<DiskState, string> = { notSaved: 'fileNotSavedToDisk', unsaved: 'unsavedChanges', saved: 'fileSavedToDisk' };

function stop(event: MouseEvent) {
  event.stopPropagation();
}

/** One open file in the grid: selectable, draggable, with its state and its menu. */
export function FileCard(props: FileCardProps) {
  const { stub, position, selected, error, supported, pinned, archive } = props;
  const { t, i18n } = useTranslation();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: stub.id });
  const [brokenImage, setBrokenImage] = useState(false);
  const diskState = diskStateOf(stub);
  const extension = extensionOf(stub.name).toUpperCase();
  const encrypted = stub.processedFile?.isEncrypted === true;
  const meta = cardMetaLine(stub, i18n.language || 'en-GB', {
    extensionFile: (ext) => t('fileEditor.extensionFile', { extension: ext }),
    pages: (count) => (count === 1 ? t('pageCountOne', { count }) : t('pageCountMany', { count })),
  });
  const chain = toolChainText(stub.toolHistory ?? [], (toolId) => t(`home.${toolId}.title`, { defaultValue: toolId }));
  const thumbnail = brokenImage ? undefined : stub.thumbnailUrl;

  return (
    <div
      ref={setNodeRef}
      style={{ transform: transform ? `translate3d(${transform.x}px, ${transform.y}px, 0)` : undefined, transition, zIndex: isDragging ? 5 : undefined }}
      className="file-editor-card"
      data-testid="file-card"
      data-file-id={stub.id}
      data-selected={selected || undefined}
      data-error={error || undefined}
      data-unsupported={!supported || undefined}
      data-dragging={isDragging || undefined}
      {...attributes}
      {...listeners}
      onClick={() => {
        if (props.wasDragged() || !supported) return;
        props.onClick();
      }}
      onDoubleClick={() => supported && props.onDoubleClick()}
    >
      <Group justify="space-between" wrap="nowrap" className="file-editor-card-header">
        <Group gap={6} wrap="nowrap">
          {error ? (
            <Badge color="red" size="sm">
              {t('error._value')}
            </Badge>
          ) : !supported ? (
            <Badge color="gray" size="sm">
              {t('unsupported')}
            </Badge>
          ) : (
            <Checkbox
              checked={selected}
              aria-label={stub.name}
              onChange={() => {}}
              onPointerDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation();
                props.onClick();
              }}
              data-testid="file-card-checkbox"
              data-tour="file-card-checkbox"
              data-selected={selected ? 'true' : 'false'}
            />
          )}
          <Text size="xs" fw={600} aria-label={t('fileEditor.position', { position })} data-testid="file-card-position">
            {position}
          </Text>
        </Group>
        <Group gap={2} wrap="nowrap" onPointerDown={(event) => event.stopPropagation()} onClick={stop}>
          {encrypted && (
            <Tooltip label={t('encryptedPdfUnlock.unlockPrompt')}>
              <ActionIcon variant="subtle" color="orange" aria-label={t('encryptedPdfUnlock.unlockPrompt')} onClick={props.onUnlock} data-testid="file-card-unlock">
                <FileActionIcon name="lock" />
              </ActionIcon>
            </Tooltip>
          )}
          <Tooltip label={pinned ? t('unpin') : t('pin')}>
            <ActionIcon
              variant={pinned ? 'filled' : 'subtle'}
              color={pinned ? 'blue' : 'gray'}
              aria-label={pinned ? t('unpin') : t('pin')}
              aria-pressed={pinned}
              onClick={props.onTogglePin}
            >
              <FileActionIcon name={pinned ? 'pin-off' : 'pin'} />
            </ActionIcon>
          </Tooltip>
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <ActionIcon variant="subtle" color="gray" className="file-editor-card-menu" aria-label={t('fileEditor.menu', { name: stub.name })}>
                <FileActionIcon name="more-vert" />
              </ActionIcon>
            </Menu.Target>
            <Menu.Dropdown onClick={stop}>
              <Menu.Item leftSection={<FileActionIcon name="visibility" />} onClick={props.onView}>
                {t('openInViewer')}
              </Menu.Item>
              <Menu.Item leftSection={<FileActionIcon name="save-rounded" />} onClick={props.onSave}>
                {t('save')}
              </Menu.Item>
              {isUnzippable(stub.name, archive) && (
                <Menu.Item leftSection={<FileActionIcon name="unarchive" />} onClick={props.onUnzip}>
                  {t('fileManager.unzip')}
                </Menu.Item>
              )}
              <Menu.Divider />
              <Menu.Item color="red" leftSection={<FileActionIcon name="close-rounded" />} onClick={props.onClose}>
                {t('close')}
              </Menu.Item>
            </Menu.Dropdown>
          </Menu>
        </Group>
      </Group>

      <Group gap={6} wrap="nowrap" className="file-editor-card-title">
        <Text fw={600} size="sm" className="file-editor-card-name" title={stub.name} data-testid="file-card-name">
          <bdi>{stub.name}</bdi>
        </Text>
        <Tooltip label={t(DOT_TEXTS[diskState])}>
          <span
            className="file-editor-card-dot"
            style={{ background: `var(--mantine-color-${DOT_COLOURS[diskState]}-6)` }}
            role="img"
            aria-label={t(DOT_TEXTS[diskState])}
            data-testid="file-card-dot"
            data-state={diskState}
          />
        </Tooltip>
      </Group>
      <Tooltip label={`${extension || 'FILE'} • ${formatFileSize(stub.size)}`}>
        <Text size="xs" c="dimmed" className="file-editor-card-meta" data-testid="file-card-meta">
          {meta}
        </Text>
      </Tooltip>

      <Box className="file-editor-card-preview">
        {thumbnail ? (
          <img src={thumbnail} alt="" draggable={false} onError={() => setBrokenImage(true)} />
        ) : isPdfFile(stub) && !brokenImage ? (
          <Group gap="xs" justify="center">
            <Loader size="sm" />
            <Text size="xs" c="dimmed">
              {t('loadingThumbnail')}
            </Text>
          </Group>
        ) : (
          <Box c="dimmed">
            <FileActionIcon name="description" size={56} />
          </Box>
        )}
        {chain && (
          <Text size="xs" className="file-editor-card-chain" title={chain}>
            {chain}
          </Text>
        )}
      </Box>
    </div>
  );
}
