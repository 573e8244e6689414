import { PdfAnnotationSubtype, PdfTextAlignment, type PdfAnnotationObject } from '@embedpdf/models';
import type { AnnotationSelectionMenuProps } from '@embedpdf/plugin-annotation/react';
import { ActionIcon, Button, Popover, SegmentedControl, Slider, Stack, Text, TextInput, Tooltip } from '@mantine/core';
import { useState, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import {
  COLOUR_SWATCHES,
  annotationKind,
  borderPatch,
  colourPatch,
  menuControls,
  opacityPatch,
  shownBackgroundColour,
  shownColour,
  shownFillColour,
  shownOpacity,
  shownWidth,
  widthPatch,
  widthRange,
  type ColourTarget,
} from '../api/menuRules.ts';

const stop = (event: SyntheticEvent) => event.stopPropagation();
// Pointer events stay in the menu (the layer would take them as a deselect); keys go on to the viewer's shortcuts.
const STOPPED = { onPointerDown: stop, onPointerUp: stop, onMouseDown: stop, onMouseUp: stop, onClick: stop } as const;

const HEX = /^#[0-9a-fA-F]{6}$/;

export interface AnnotationMenuActions {
  update(patch: Record<string, unknown>): void;
  remove(): void;
  editText(): void;
}

function ColourButton({ label, colour, onPick }: { label: string; colour: string; onPick: (colour: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(colour);
  return (
    <Popover opened={open} onChange={setOpen} position="bottom" withinPortal={false} shadow="md">
      <Popover.Target>
        <Tooltip label={label} withinPortal={false}>
          <ActionIcon
            variant="default"
            aria-label={label}
            onClick={() => {
              setText(colour);
              setOpen((v) => !v);
            }}
          >
            <span className="annotation-menu__swatch" style={{ background: colour }} />
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown {...STOPPED}>
        <Stack gap={6}>
          <Text size="xs">{t('annotation.changeColor')}</Text>
          <div className="annotation-menu__swatches" role="group" aria-label={label}>
            {COLOUR_SWATCHES.map((swatch) => (
              <button
                key={swatch}
                type="button"
                className="annotation-menu__swatch-button"
                aria-label={swatch}
                title={swatch}
                style={{ background: swatch === 'transparent' ? 'repeating-conic-gradient(#ccc 0 25%, #fff 0 50%) 50% / 8px 8px' : swatch }}
                onClick={() => {
                  onPick(swatch);
                  setOpen(false);
                }}
              />
            ))}
          </div>
          <TextInput
            size="xs"
            aria-label={t('annotation.color')}
            value={text}
            onChange={(event) => setText(event.currentTarget.value)}
            onKeyDown={(event) => {
              event.stopPropagation();
              if (event.key === 'Enter' && HEX.test(text)) {
                onPick(text.toLowerCase());
                setOpen(false);
              }
            }}
          />
        </Stack>
      </Popover.Dropdown>
    </Popover>
  );
}

function PropertiesButton({ annotation, onChange }: { annotation: PdfAnnotationObject; onChange: (patch: Record<string, unknown>) => void }) {
  const { t } = useTranslation();
  const kind = annotationKind(annotation);
  const loose = annotation as PdfAnnotationObject & { fontSize?: number; textAlign?: number; strokeWidth?: number };
  return (
    <Popover position="bottom" withinPortal={false} shadow="md">
      <Popover.Target>
        <Button size="compact-xs" variant="default">
          {t('annotation.properties')}
        </Button>
      </Popover.Target>
      <Popover.Dropdown {...STOPPED} style={{ minWidth: 220 }}>
        <Stack gap={8}>
          {(kind === 'text' || kind === 'note') && (
            <>
              <Text size="xs">{t('annotation.fontSize')}</Text>
              <Slider min={8} max={32} value={loose.fontSize ?? 14} label={(v) => `${v} pt`} aria-label={t('annotation.fontSize')} onChangeEnd={(fontSize) => onChange({ fontSize })} />
            </>
          )}
          <Text size="xs">{t('annotation.opacity')}</Text>
          <Slider min={10} max={100} value={Math.round(shownOpacity(annotation) * 100)} label={(v) => `${v}%`} aria-label={t('annotation.opacity')} onChangeEnd={(v) => onChange(opacityPatch(annotation, v))} />
          {(kind === 'text' || kind === 'note') && (
            <>
              <Text size="xs">{t('annotation.textAlignment')}</Text>
              <SegmentedControl
                size="xs"
                value={String(loose.textAlign ?? PdfTextAlignment.Left)}
                onChange={(value) => onChange({ textAlign: Number(value) })}
                data={[
                  { value: '0', label: t('annotation.alignLeft') },
                  { value: '1', label: t('annotation.alignCenter') },
                  { value: '2', label: t('annotation.alignRight') },
                ]}
              />
            </>
          )}
          {kind === 'shape' && (
            <>
              <Text size="xs">{t('annotation.strokeWidth')}</Text>
              <Slider min={0} max={12} value={loose.strokeWidth ?? 1} label={(v) => `${v} pt`} aria-label={t('annotation.strokeWidth')} onChangeEnd={(strokeWidth) => onChange({ strokeWidth })} />
              <Button size="compact-xs" variant="default" onClick={() => onChange(borderPatch((loose.strokeWidth ?? 1) === 0))}>
                {(loose.strokeWidth ?? 1) > 0 ? t('annotation.borderOn') : t('annotation.borderOff')}
              </Button>
            </>
          )}
        </Stack>
      </Popover.Dropdown>
    </Popover>
  );
}

/** The bar under a selected annotation: its colours, width, opacity, text, properties and delete. */
export function AnnotationMenuBar({ annotation, actions }: { annotation: PdfAnnotationObject; actions: AnnotationMenuActions }) {
  const { t } = useTranslation();
  const kind = annotationKind(annotation);
  const controls = menuControls(kind);
  const range = widthRange(kind);
  const pick = (target: ColourTarget) => (colour: string) => actions.update(colourPatch(annotation, target, colour));
  return (
    <div className="annotation-menu" role="toolbar" aria-label={t('annotation.menu')} {...STOPPED}>
      {controls.includes('colour') && <ColourButton label={t('annotation.color')} colour={shownColour(annotation)} onPick={pick('main')} />}
      {controls.includes('textColour') && <ColourButton label={t('annotation.color')} colour={shownColour(annotation)} onPick={pick('text')} />}
      {controls.includes('background') && <ColourButton label={t('annotation.backgroundColor')} colour={shownBackgroundColour(annotation)} onPick={pick('background')} />}
      {controls.includes('strokeColour') && <ColourButton label={t('annotation.strokeColor')} colour={shownColour(annotation)} onPick={pick('stroke')} />}
      {controls.includes('fillColour') && <ColourButton label={t('annotation.fillColor')} colour={shownFillColour(annotation)} onPick={pick('fill')} />}
      {range && (
        <div className="annotation-menu__slider">
          <Text size="xs">{t('annotation.width')}</Text>
          <Slider
            min={range.min}
            max={range.max}
            value={Math.min(range.max, Math.max(range.min, shownWidth(annotation)))}
            label={(v) => `${v} pt`}
            aria-label={t('annotation.width')}
            onChangeEnd={(width) => actions.update(widthPatch(annotation, width))}
          />
        </div>
      )}
      {controls.includes('opacity') && (
        <div className="annotation-menu__slider">
          <Text size="xs">{t('annotation.opacity')}</Text>
          <Slider min={10} max={100} value={Math.round(shownOpacity(annotation) * 100)} label={(v) => `${v}%`} aria-label={t('annotation.opacity')} onChangeEnd={(v) => actions.update(opacityPatch(annotation, v))} />
        </div>
      )}
      {controls.includes('editText') && (
        <Button size="compact-xs" variant="default" onClick={actions.editText}>
          {t('annotation.editText')}
        </Button>
      )}
      {controls.includes('properties') && <PropertiesButton annotation={annotation} onChange={actions.update} />}
      {controls.includes('delete') && (
        <Tooltip label={t('annotation.delete')} withinPortal={false}>
          <ActionIcon variant="subtle" color="red" aria-label={t('annotation.delete')} onClick={actions.remove}>
            ✕
          </ActionIcon>
        </Tooltip>
      )}
    </div>
  );
}

/** The bar of a selected pending redaction mark. */
export function RedactionMarkBar({ onRemove, onApply }: { onRemove: () => void; onApply: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="annotation-menu" role="toolbar" aria-label={t('redact.manual.markMenu')} {...STOPPED}>
      <Button size="compact-xs" variant="default" onClick={onRemove}>
        {t('redact.manual.removeMark')}
      </Button>
      <Tooltip label={t('redact.manual.applyWarning')} withinPortal={false} multiline w={220}>
        <Button size="compact-xs" color="red" onClick={onApply}>
          {t('redact.manual.applyMark')}
        </Button>
      </Tooltip>
    </div>
  );
}

export type { AnnotationSelectionMenuProps };
export const isRedactMark = (annotation: PdfAnnotationObject) => annotation.type === PdfAnnotationSubtype.REDACT;
