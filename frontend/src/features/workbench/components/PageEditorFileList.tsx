import { Checkbox, Group, Text, UnstyledButton } from '@mantine/core';
import { useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { PageEditorFileListSource } from '../api/pageEditorFiles.ts';
import { dropIndex, isClick, shortenName, versionLabel } from '../api/viewSwitch.ts';
import { Icon } from './icons.tsx';

interface Press {
  index: number;
  pointerId: number;
  startX: number;
  startY: number;
  /** The pressed row's top at the press. */
  rowTop: number;
  dragging: boolean;
}

/**
 * The page editor's files in the view switch: colour bar, selection box,
 * version and drag handle. A press that moves less than 5 px is a click and
 * toggles the row; a longer one drags the row, and dropping it on another
 * row puts it in that row's place.
 */
export function PageEditorFileList({ source, onAddFile }: { source: PageEditorFileListSource; onAddFile: () => void }) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  const press = useRef<Press | null>(null);
  const [drag, setDrag] = useState<{ index: number; offset: number } | null>(null);

  const rows = () => Array.from(list.current?.querySelectorAll<HTMLElement>('[data-file-row]') ?? []);

  const onPointerDown = (index: number) => (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const row = rows()[index];
    press.current = {
      index,
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      rowTop: row?.getBoundingClientRect().top ?? 0,
      dragging: false,
    };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = press.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const dx = event.clientX - current.startX;
    const dy = event.clientY - current.startY;
    if (!current.dragging && isClick(dx, dy)) return;
    current.dragging = true;
    setDrag({ index: current.index, offset: dy });
  };

  const onPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = press.current;
    press.current = null;
    setDrag(null);
    if (!current || current.pointerId !== event.pointerId) return;
    const file = source.files[current.index];
    if (!current.dragging) {
      if (file) source.toggle(file.id);
      return;
    }
    const draggedTop = current.rowTop + (event.clientY - current.startY);
    const boxes = rows().map((row) => row.getBoundingClientRect());
    const target = boxes.findIndex((box, index) => index !== current.index && event.clientY >= box.top && event.clientY < box.bottom);
    if (target < 0) return;
    const to = dropIndex(current.index, target, draggedTop, boxes[target]!);
    if (to !== current.index) source.reorder(current.index, to);
  };

  return (
    <div ref={list} className="page-editor-file-list" data-testid="page-editor-file-list">
      {source.files.map((file, index) => {
        const version = versionLabel(file.versionNumber);
        const dragged = drag?.index === index;
        return (
          <div
            key={file.id}
            data-file-row
            data-testid="page-editor-file-row"
            data-file-id={file.id}
            className="page-editor-file-row"
            data-dragging={dragged || undefined}
            style={dragged ? { transform: `translateY(${drag.offset}px)` } : undefined}
            onPointerDown={onPointerDown(index)}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            role="checkbox"
            aria-checked={file.selected}
            aria-label={file.name}
            tabIndex={0}
            onKeyDown={(event) => {
              if (event.key === ' ' || event.key === 'Enter') {
                event.preventDefault();
                source.toggle(file.id);
              }
            }}
            onPointerCancel={() => {
              press.current = null;
              setDrag(null);
            }}
          >
            <span className="page-editor-file-colour" style={{ background: file.colour }} />
            <Checkbox checked={file.selected} readOnly tabIndex={-1} aria-hidden styles={{ input: { cursor: 'pointer' } }} />
            <Text size="sm" className="page-editor-file-name" title={file.name}>
              {shortenName(file.name, 50)}
            </Text>
            {version && (
              <Text size="xs" c="dimmed">
                {version}
              </Text>
            )}
            <span className="page-editor-file-handle" aria-label={t('workbench.dragToReorder')}>
              <Icon name="drag" />
            </span>
          </div>
        );
      })}
      <UnstyledButton className="page-editor-file-add" onClick={onAddFile} data-testid="page-editor-add-file">
        <Group gap="xs">
          <Icon name="plus" />
          <Text size="sm">{t('workbench.addFile')}</Text>
        </Group>
      </UnstyledButton>
    </div>
  );
}
