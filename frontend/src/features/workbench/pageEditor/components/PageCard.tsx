import { ActionIcon, Checkbox, Loader, Tooltip } from '@mantine/core';
import { memo, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { EditorPage } from '../api/types.ts';
import { PageIcon, type PageIconName } from './PageIcons.tsx';

export type CardAction = 'moveLeft' | 'moveRight' | 'rotateLeft' | 'rotateRight' | 'delete' | 'splitAfter' | 'insertFileAfter';

export interface PageCardProps {
  page: EditorPage;
  /** The card's number as shown (its place among the shown cards). */
  displayNumber: number;
  isFirst: boolean;
  isLast: boolean;
  checked: boolean;
  inBand: boolean;
  highlighted: boolean;
  moving: boolean;
  /** Degrees: the page's own rotation plus what the editor added. */
  rotation: number;
  picture: string | null;
  colour: string | null;
  width: number;
  height: number;
  onToggle(pageId: string): void;
  onAction(pageId: string, action: CardAction): void;
}

const stop = (event: ReactPointerEvent) => event.stopPropagation();

function MenuButton({ label, icon, onClick, disabled, danger }: { label: string; icon: PageIconName; onClick(): void; disabled?: boolean; danger?: boolean }) {
  return (
    <Tooltip label={label} withinPortal openDelay={300}>
      <ActionIcon
        variant="subtle"
        color={danger ? 'red' : 'gray'}
        size="sm"
        aria-label={label}
        disabled={disabled}
        onClick={(event) => {
          event.stopPropagation();
          onClick();
        }}
      >
        <PageIcon name={icon} size={16} />
      </ActionIcon>
    </Tooltip>
  );
}

/** One page: its picture turned as it will be written, its number, a check box and a hover menu. */
export const PageCard = memo(function PageCard(props: PageCardProps) {
  const { t } = useTranslation();
  const { page, displayNumber, isFirst, isLast, checked, inBand, highlighted, moving, rotation, picture, colour, width, height } = props;
  const act = (action: CardAction) => props.onAction(page.id, action);
  const classes = ['qpdf-page-card'];
  if (inBand) classes.push('is-in-band');
  if (highlighted) classes.push('is-highlighted');
  if (moving) classes.push('is-moving');
  if (checked) classes.push('is-checked');
  const pictureArea = Math.min(width - 24, height - 72);
  return (
    <div
      className={classes.join(' ')}
      data-page-id={page.id}
      data-page-index={page.pageNumber - 1}
      data-page-number={displayNumber}
      data-rotation={rotation}
      style={{ width, height, ...(colour ? { boxShadow: `0 0 0 3px ${colour.replace('rgb(', 'rgba(').replace(')', ', 0.3)')}` } : {}) }}
    >
      <div className="qpdf-page-card__top">
        <Checkbox
          size="xs"
          checked={checked}
          aria-label={t('pageEditor.selectPage', { number: displayNumber })}
          onPointerDown={stop}
          onChange={() => props.onToggle(page.id)}
        />
        <span className="qpdf-page-card__number">{displayNumber}</span>
      </div>
      <div className="qpdf-page-card__picture" style={{ height: pictureArea }}>
        {page.isBlankPage ? (
          <div
            className="qpdf-page-card__blank"
            role="img"
            aria-label={t('pageEditor.blankPage')}
            style={{ height: pictureArea * 0.9, width: (pictureArea * 0.9) / 1.414, transform: `rotate(${rotation}deg)` }}
          />
        ) : picture ? (
          <img
            src={picture}
            alt={t('pageEditor.pageLabel', { number: displayNumber })}
            draggable={false}
            style={{ maxWidth: pictureArea, maxHeight: pictureArea, transform: `rotate(${rotation}deg)` }}
          />
        ) : (
          <div className="qpdf-page-card__loading">
            <PageIcon name="page" size={32} />
            <span>{t('pageEditor.pageLabel', { number: displayNumber })}</span>
            <Loader size="xs" />
          </div>
        )}
      </div>
      <div className="qpdf-page-card__menu" onPointerDown={stop} role="toolbar" aria-label={t('pageEditor.pageActions', { number: displayNumber })}>
        <MenuButton label={t('pageEditor.moveLeft')} icon="chevron-left" disabled={isFirst} onClick={() => act('moveLeft')} />
        <MenuButton label={t('pageEditor.moveRight')} icon="chevron-right" disabled={isLast} onClick={() => act('moveRight')} />
        <MenuButton label={t('pageEditor.rotateLeft')} icon="rotate-left" onClick={() => act('rotateLeft')} />
        <MenuButton label={t('pageEditor.rotateRight')} icon="rotate-right" onClick={() => act('rotateRight')} />
        <MenuButton label={t('pageEditor.deletePage')} icon="delete" danger onClick={() => act('delete')} />
        {!isLast && <MenuButton label={t('pageEditor.splitAfter')} icon="split" onClick={() => act('splitAfter')} />}
        <MenuButton label={t('pageEditor.insertFileAfter')} icon="insert-file" onClick={() => act('insertFileAfter')} />
      </div>
    </div>
  );
});
