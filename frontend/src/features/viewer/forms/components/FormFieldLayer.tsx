import { memo, type CSSProperties, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { ViewerPageLayerProps } from '../../api/extensions.ts';
import { useViewerDocument } from '../../context/ViewerDocumentContext.tsx';
import { splitChoices } from '../api/fieldRules.ts';
import { belongsToShownFile, widgetColours, widgetFontSize } from '../api/overlayRules.ts';
import type { FormField, WidgetCoordinates } from '../api/types.ts';
import { useFieldValue, useOptionalFormFill } from '../context/FormFillContext.tsx';

const stop = (event: SyntheticEvent) => event.stopPropagation();

/** Keeps the viewer's selection, tools and keys out of the widgets. */
const STOPPED_EVENTS = {
  onPointerDown: stop,
  onPointerUp: stop,
  onPointerMove: stop,
  onMouseDown: stop,
  onMouseUp: stop,
  onClick: stop,
  onDoubleClick: stop,
  onKeyDown: stop,
  onKeyUp: stop,
} as const;

/** The form fields of one page, drawn over it at their widgets' places. */
export function FormFieldLayer({ pageIndex, scale, width, height, pageWidth, pageHeight }: ViewerPageLayerProps) {
  const form = useOptionalFormFill();
  const shown = useViewerDocument();
  if (!form) return null;
  const fields = form.fieldsByPage.get(pageIndex);
  if (!fields || fields.length === 0) return null;
  if (!belongsToShownFile(form.forFileId, shown.fileId, form.state.fields.length)) return null;
  const sx = pageWidth > 0 ? width / pageWidth : scale;
  const sy = pageHeight > 0 ? height / pageHeight : scale;
  return (
    <div className="viewer-form-layer" data-form-page={pageIndex} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {fields.flatMap((field) =>
        field.widgets
          .filter((widget) => widget.pageIndex === pageIndex)
          .map((widget, i) => (
            <FieldWidget
              key={`${field.name}-${i}-${widget.x}-${widget.y}`}
              field={field}
              widget={widget}
              sx={sx}
              sy={sy}
              active={form.state.activeFieldName === field.name}
              error={form.state.validationErrors[field.name] ?? null}
            />
          )),
      )}
    </div>
  );
}

interface WidgetProps {
  field: FormField;
  widget: WidgetCoordinates;
  sx: number;
  sy: number;
  active: boolean;
  error: string | null;
}

const FieldWidget = memo(function FieldWidget({ field, widget, sx, sy, active, error }: WidgetProps) {
  const { t } = useTranslation();
  const form = useOptionalFormFill();
  const value = useFieldValue(field.name);
  if (!form) return null;
  const id = [field.name, widget.pageIndex, widget.x, widget.y].join('_');
  const box: CSSProperties = {
    position: 'absolute',
    left: widget.x * sx,
    top: widget.y * sy,
    width: widget.width * sx,
    height: widget.height * sy,
    pointerEvents: 'auto',
    boxSizing: 'border-box',
  };
  if (field.type === 'signature' || field.type === 'button') {
    return (
      <div
        className="viewer-form-widget viewer-form-widget--inert"
        style={{ ...box, background: 'rgba(200,200,200,0.3)', border: '1px dashed #999' }}
        title={`${field.type}: ${field.label}`}
        data-field-name={field.name}
        {...STOPPED_EVENTS}
      />
    );
  }
  if (field.type === 'radio' && !widget.exportValue) return null;

  const isToggle = field.type === 'checkbox' || field.type === 'radio';
  const colours = widgetColours({ active, error: error !== null, toggle: isToggle });
  const fontSize = widgetFontSize(widget, field.multiline, sy);
  const frame: CSSProperties = {
    ...box,
    border: `1px solid ${colours.border}`,
    background: colours.background,
    boxShadow: colours.glow ? `0 0 0 2px ${colours.glow}` : 'none',
    transition: 'border-color 0.15s, background-color 0.15s, box-shadow 0.15s',
  };
  const text: CSSProperties = {
    width: '100%',
    height: '100%',
    border: 'none',
    outline: 'none',
    background: 'transparent',
    color: '#000',
    font: `${fontSize}px Helvetica, Arial, sans-serif`,
    padding: `0 ${Math.max(2, 4 * sx)}px`,
    boxSizing: 'border-box',
    margin: 0,
  };
  const focus = () => form.setActiveField(field.name);
  const common = {
    id,
    disabled: field.readOnly,
    title: error ?? field.tooltip ?? field.label,
    'aria-label': field.tooltip ?? field.label,
    'aria-invalid': error !== null,
    onFocus: focus,
  };

  if (field.type === 'checkbox') {
    const on = value !== '' && value !== 'Off';
    return (
      <div className="viewer-form-widget" style={frame} data-field-name={field.name} {...STOPPED_EVENTS}>
        <button
          type="button"
          role="checkbox"
          aria-checked={on}
          {...common}
          style={{ ...text, padding: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: '#2196F3', cursor: 'pointer' }}
          onClick={(event) => {
            event.stopPropagation();
            form.setValue(field.name, on ? 'Off' : (widget.exportValue ?? 'Yes'));
          }}
        >
          {on ? '✓' : ''}
        </button>
      </div>
    );
  }
  if (field.type === 'radio') {
    const selected = value === widget.exportValue;
    const mark = Math.max(4, Math.min(widget.width * sx, widget.height * sy) * 0.5);
    return (
      <div className="viewer-form-widget" style={{ ...frame, borderRadius: '50%' }} data-field-name={field.name} {...STOPPED_EVENTS}>
        <button
          type="button"
          role="radio"
          aria-checked={selected}
          {...common}
          style={{ ...text, padding: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', cursor: 'pointer' }}
          onClick={(event) => {
            event.stopPropagation();
            if (widget.exportValue) form.setValue(field.name, widget.exportValue);
          }}
        >
          <span style={{ width: mark, height: mark, borderRadius: '50%', background: selected ? '#2196F3' : 'transparent' }} />
        </button>
      </div>
    );
  }
  if (field.type === 'combobox' || field.type === 'listbox') {
    const options = field.options ?? [];
    const shownText = (i: number) => field.displayOptions?.[i] ?? options[i] ?? '';
    const multiple = field.type === 'listbox' && field.multiSelect;
    const selected = multiple ? splitChoices(value, options) : value;
    return (
      <div className="viewer-form-widget" style={frame} data-field-name={field.name} {...STOPPED_EVENTS}>
        <select
          {...common}
          multiple={multiple}
          size={field.type === 'listbox' ? Math.max(2, Math.min(options.length, 8)) : undefined}
          value={selected}
          style={{ ...text, padding: `0 ${Math.max(2, 4 * sx)}px` }}
          onChange={(event) => {
            const chosen = multiple ? Array.from(event.target.selectedOptions, (option) => option.value).join(',') : event.target.value;
            form.setValue(field.name, chosen);
          }}
        >
          {!multiple && <option value="">{t('viewer.forms.selectPlaceholder')}</option>}
          {options.map((option, i) => (
            <option key={`${i}-${option}`} value={option}>
              {shownText(i)}
            </option>
          ))}
        </select>
      </div>
    );
  }
  return (
    <div className="viewer-form-widget" style={frame} data-field-name={field.name} {...STOPPED_EVENTS}>
      {field.multiline ? (
        <textarea {...common} value={value} placeholder={field.label} style={{ ...text, resize: 'none' }} onChange={(event) => form.setValue(field.name, event.target.value)} />
      ) : (
        <input type="text" {...common} value={value} placeholder={field.label} style={text} onChange={(event) => form.setValue(field.name, event.target.value)} />
      )}
    </div>
  );
});
