import type { PdfAnnotationObject } from '@embedpdf/models';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { fontName } from '../api/presets.ts';

interface TextEditBoxProps {
  annotation: PdfAnnotationObject;
  scale: number;
  onSave(contents: string): void;
  onCancel(): void;
}

/**
 * A text area over a text box or note, filled with its text and selected:
 * Escape cancels, Ctrl+Enter or leaving the field saves.
 */
export function TextEditBox({ annotation, scale, onSave, onCancel }: TextEditBoxProps) {
  const { t } = useTranslation();
  const area = useRef<HTMLTextAreaElement | null>(null);
  const done = useRef(false);
  useEffect(() => {
    area.current?.focus();
    area.current?.select();
  }, []);
  const loose = annotation as PdfAnnotationObject & { fontSize?: number; fontFamily?: number; fontColor?: string };
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save) onSave(area.current?.value ?? '');
    else onCancel();
  };
  return (
    <textarea
      ref={area}
      className="annotation-text-edit"
      aria-label={t('annotation.editText')}
      defaultValue={annotation.contents ?? ''}
      style={{
        fontSize: `${(loose.fontSize ?? 14) * scale}px`,
        fontFamily: fontName(loose.fontFamily as never),
        color: loose.fontColor ?? '#111111',
      }}
      onPointerDown={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Escape') {
          event.preventDefault();
          finish(false);
        } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          finish(true);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}
