// The form read and filled inside the web UI with pdf-lib.

import {
  PDFArray,
  PDFButton,
  PDFCheckBox,
  PDFDict,
  PDFDocument,
  PDFDropdown,
  PDFHexString,
  PDFName,
  PDFOptionList,
  PDFRadioGroup,
  PDFSignature,
  PDFStream,
  PDFString,
  PDFTextField,
  type PDFField,
  type PDFForm,
  type PDFPage,
} from 'pdf-lib';
import type { PDFAcroChoice, PDFWidgetAnnotation } from 'pdf-lib';
import { PDF_LIB_LOAD_OPTIONS, readPdfForReading } from '../../api/sharedPdfRead.ts';
import { fontSizeOf, mapRadioValue, splitChoices, widgetBoxOnPage } from './fieldRules.ts';
import { labelOf, type FormField, type FormFieldType, type FormProvider, type WidgetCoordinates } from './types.ts';

export const ENCRYPTED_FORM_MESSAGE = 'This PDF is encrypted: its form cannot be filled in the viewer.';

async function loadDocument(file: Blob): Promise<PDFDocument> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return PDFDocument.load(bytes, PDF_LIB_LOAD_OPTIONS);
}

function typeOf(field: PDFField): FormFieldType {
  if (field instanceof PDFCheckBox) return 'checkbox';
  if (field instanceof PDFRadioGroup) return 'radio';
  if (field instanceof PDFDropdown) return 'combobox';
  if (field instanceof PDFOptionList) return 'listbox';
  if (field instanceof PDFButton) return 'button';
  if (field instanceof PDFSignature) return 'signature';
  return 'text';
}

function text(value: unknown): string | null {
  return value instanceof PDFString || value instanceof PDFHexString ? value.decodeText() : null;
}

/** A widget's normal appearance states (the names of its /AP /N dictionary). */
function appearanceStates(widget: PDFWidgetAnnotation): string[] {
  const normal = widget.getAppearances()?.normal;
  if (!(normal instanceof PDFDict) || normal instanceof PDFStream) return [];
  return normal.keys().map((key) => key.decodeText());
}

function exportValueOf(widget: PDFWidgetAnnotation): string | null {
  const on = appearanceStates(widget).find((state) => state !== 'Off');
  if (on !== undefined) return on;
  const state = widget.getAppearanceState()?.decodeText();
  return state !== undefined && state !== 'Off' ? state : null;
}

/** Which page each widget sits on: its P, else the page listing it, else page 0. */
function pageLocator(document: PDFDocument): (widget: PDFWidgetAnnotation) => number {
  const pages = document.getPages();
  const byRef = new Map<string, number>();
  const byAnnotation = new Map<unknown, number>();
  pages.forEach((page, index) => {
    byRef.set(page.ref.toString(), index);
    const annots = page.node.Annots();
    if (!(annots instanceof PDFArray)) return;
    for (let i = 0; i < annots.size(); i++) {
      const annotation = annots.lookup(i);
      if (!byAnnotation.has(annotation)) byAnnotation.set(annotation, index);
    }
  });
  return (widget) => {
    const p = widget.P();
    const named = p ? byRef.get(p.toString()) : undefined;
    return named ?? byAnnotation.get(widget.dict) ?? 0;
  };
}

function widgetCoordinates(page: PDFPage | undefined, pageIndex: number, widget: PDFWidgetAnnotation, fieldDA: string | null): WidgetCoordinates {
  const rect = widget.getRectangle();
  const crop = page?.getCropBox() ?? { x: 0, y: 0, width: rect.x + rect.width, height: rect.y + rect.height };
  const box = { x0: crop.x, y0: crop.y, x1: crop.x + crop.width, y1: crop.y + crop.height };
  const shown = widgetBoxOnPage(rect, box, page?.getRotation().angle ?? 0);
  return {
    pageIndex,
    ...shown,
    exportValue: exportValueOf(widget),
    fontSize: fontSizeOf(widget.getDefaultAppearance() ?? fieldDA),
  };
}

function describe(field: PDFField, pages: PDFPage[], pageOf: (widget: PDFWidgetAnnotation) => number): FormField | null {
  const widgets = field.acroField.getWidgets();
  if (widgets.length === 0) return null;
  const name = field.getName();
  const type = typeOf(field);
  const fieldDA = text(field.acroField.dict.lookup(PDFName.of('DA')));
  let value = '';
  let options: string[] | null = null;
  let displayOptions: string[] | null = null;
  if (field instanceof PDFTextField) {
    value = field.getText() ?? '';
  } else if (field instanceof PDFCheckBox) {
    value = field.isChecked() ? 'Yes' : 'Off';
  } else if (field instanceof PDFRadioGroup) {
    options = field.getOptions();
    const raw = field.acroField.getValue();
    const selected = raw instanceof PDFName && raw !== PDFName.of('Off') ? raw.decodeText() : '';
    value = mapRadioValue(selected, options, widgets.map(appearanceStates), false) ?? '';
  } else if (field instanceof PDFDropdown || field instanceof PDFOptionList) {
    const acro: PDFAcroChoice = field.acroField;
    const raw = acro.getOptions();
    options = raw.map((option) => option.value.decodeText());
    const shown = raw.map((option) => (option.display ?? option.value).decodeText());
    if (shown.some((display, i) => display !== options?.[i])) displayOptions = shown;
    const selected = acro.getValues().map((v) => v.decodeText());
    value = field instanceof PDFOptionList ? selected.join(',') : (selected[0] ?? '');
  }
  const multiline = field instanceof PDFTextField && field.isMultiline();
  const multiSelect = field instanceof PDFOptionList && field.isMultiselect();
  return {
    name,
    label: labelOf(name),
    type,
    value,
    options,
    displayOptions,
    required: field.isRequired(),
    readOnly: field.isReadOnly(),
    multiSelect,
    multiline,
    tooltip: text(field.acroField.dict.lookup(PDFName.of('TU'))),
    widgets: widgets.map((widget) => {
      const pageIndex = pageOf(widget);
      return widgetCoordinates(pages[pageIndex], pageIndex, widget, fieldDA);
    }),
  };
}

/** Reads the fields; never fails: whatever cannot be read gives an empty list and a warning. */
export async function readFormFields(file: Blob): Promise<FormField[]> {
  let document: PDFDocument;
  try {
    // Shared with the viewer's other readers of the file; nothing read here is written back.
    document = await readPdfForReading(file);
  } catch (error) {
    console.warn('[FormFill] Local: the document could not be loaded:', error);
    return [];
  }
  if (document.isEncrypted) {
    console.warn('[FormFill] Local: the document is encrypted; its form is not read');
    return [];
  }
  let form: PDFForm;
  try {
    if (!document.catalog.has(PDFName.of('AcroForm'))) return [];
    form = document.getForm();
  } catch (error) {
    console.warn('[FormFill] Local: the document has no readable form:', error);
    return [];
  }
  let fields: PDFField[];
  try {
    fields = form.getFields();
  } catch (error) {
    console.warn('[FormFill] Local: the form fields could not be listed:', error);
    return [];
  }
  let pages: PDFPage[];
  let pageOf: (widget: PDFWidgetAnnotation) => number;
  try {
    pages = document.getPages();
    pageOf = pageLocator(document);
  } catch (error) {
    console.warn('[FormFill] Local: the page tree could not be read:', error);
    return [];
  }
  const out: FormField[] = [];
  for (const field of fields) {
    try {
      const described = describe(field, pages, pageOf);
      if (described) out.push(described);
    } catch (error) {
      console.warn(`[FormFill] Local: skipping field "${safeName(field)}":`, error);
    }
  }
  return out;
}

function safeName(field: PDFField): string {
  try {
    return field.getName();
  } catch {
    return '?';
  }
}

/** Sets a choice field's export values directly (pdf-lib's own setter matches display texts). */
function setChoiceValues(form: PDFForm, field: PDFDropdown | PDFOptionList, values: string[]): void {
  const acro = field.acroField;
  const encoded = values.map((value) => PDFHexString.fromText(value));
  if (encoded.length === 0) acro.dict.delete(PDFName.of('V'));
  else if (encoded.length === 1) acro.dict.set(PDFName.of('V'), encoded[0] as PDFHexString);
  else acro.dict.set(PDFName.of('V'), acro.dict.context.obj(encoded));
  try {
    acro.updateSelectedIndices(encoded);
  } catch {
    acro.dict.delete(PDFName.of('I'));
  }
  form.markFieldAsDirty(field.ref);
}

function writeField(form: PDFForm, field: PDFField, value: string): void {
  if (field instanceof PDFTextField) {
    field.setText(value === '' ? undefined : value);
  } else if (field instanceof PDFCheckBox) {
    if (value === '' || value === 'Off') field.uncheck();
    else field.check();
  } else if (field instanceof PDFRadioGroup) {
    if (value === '' || value === 'Off') return;
    const options = field.getOptions();
    const mapped = mapRadioValue(value, options, field.acroField.getWidgets().map(appearanceStates), true);
    if (mapped === null) {
      console.warn(`[FormFill] Local: radio value "${value}" is none of [${options.join(', ')}] of field "${field.getName()}"; not written`);
      return;
    }
    field.select(mapped);
  } else if (field instanceof PDFDropdown) {
    const options = field.acroField.getOptions().map((option) => option.value.decodeText());
    const chosen = value === '' ? [] : options.includes(value) || field.isEditable() ? [value] : [];
    setChoiceValues(form, field, chosen);
  } else if (field instanceof PDFOptionList) {
    const options = field.acroField.getOptions().map((option) => option.value.decodeText());
    const chosen = splitChoices(value, options);
    setChoiceValues(form, field, field.isMultiselect() ? chosen : chosen.slice(0, 1));
  }
}

/** Takes a field and its widgets off the pages and out of the form (pdf-lib's removeField needs appearances). */
function removeFieldAndWidgets(document: PDFDocument, form: PDFForm, field: PDFField): void {
  const widgetDicts = new Set<unknown>(field.acroField.getWidgets().map((widget) => widget.dict));
  for (const page of document.getPages()) {
    const annots = page.node.Annots();
    if (!(annots instanceof PDFArray)) continue;
    for (let i = annots.size() - 1; i >= 0; i--) {
      if (widgetDicts.has(annots.lookup(i))) annots.remove(i);
    }
  }
  form.acroForm.removeField(field.acroField);
}

/** Fills the form with the values (by field name), flattened on request. */
export async function fillFormFields(file: Blob, values: Readonly<Record<string, string>>, flatten: boolean): Promise<Blob> {
  const document = await loadDocument(file);
  if (document.isEncrypted) throw new Error(ENCRYPTED_FORM_MESSAGE);
  const form = document.getForm();
  for (const field of form.getFields()) {
    const name = safeName(field);
    if (!Object.prototype.hasOwnProperty.call(values, name)) continue;
    try {
      writeField(form, field, values[name] ?? '');
    } catch (error) {
      console.error(`[FormFill] Local: field "${name}" could not be filled:`, error);
    }
  }
  if (flatten) {
    // Widgets without a normal appearance (an unsigned signature field, say)
    // draw nothing; pdf-lib cannot flatten them, so they go first.
    for (const field of form.getFields()) {
      if (field.acroField.getWidgets().some((widget) => !widget.getAppearances()?.normal)) removeFieldAndWidgets(document, form, field);
    }
    form.flatten();
  }
  const bytes = await document.save();
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' });
}

export const localFormProvider: FormProvider = {
  name: 'local',
  fetchFields: readFormFields,
  fillForm: fillFormFields,
};
