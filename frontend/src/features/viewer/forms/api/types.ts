// The form model the overlay, the form bar and both providers share.

export type FormFieldType = 'text' | 'checkbox' | 'combobox' | 'radio' | 'listbox' | 'button' | 'signature';

export const FORM_FIELD_TYPES: readonly FormFieldType[] = ['text', 'checkbox', 'combobox', 'radio', 'listbox', 'button', 'signature'];

/** One widget of a field: its box in PDF points from the top-left of the page as shown. */
export interface WidgetCoordinates {
  pageIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
  /** The widget's "on" appearance state (check boxes, radio buttons), or null. */
  exportValue: string | null;
  /** The font size of its default appearance, or null. */
  fontSize: number | null;
}

export interface FormField {
  name: string;
  label: string;
  type: FormFieldType;
  value: string;
  options: string[] | null;
  displayOptions: string[] | null;
  required: boolean;
  readOnly: boolean;
  multiSelect: boolean;
  multiline: boolean;
  tooltip: string | null;
  widgets: WidgetCoordinates[];
}

export type FormProviderMode = 'local' | 'server';

/** Reads and fills the form of a PDF. */
export interface FormProvider {
  readonly name: FormProviderMode;
  fetchFields(file: Blob): Promise<FormField[]>;
  /** The filled document; values by field name. */
  fillForm(file: Blob, values: Readonly<Record<string, string>>, flatten: boolean): Promise<Blob>;
}

export interface FormFillState {
  fields: FormField[];
  loading: boolean;
  error: string | null;
  activeFieldName: string | null;
  isDirty: boolean;
  /** Field name → message. */
  validationErrors: Readonly<Record<string, string>>;
}

export const EMPTY_FORM_STATE: FormFillState = Object.freeze({
  fields: [],
  loading: false,
  error: null,
  activeFieldName: null,
  isDirty: false,
  validationErrors: Object.freeze({}),
}) as FormFillState;

/** The last dot-separated part of a name, or the whole name when that part is empty. */
export function labelOf(name: string): string {
  const last = name.slice(name.lastIndexOf('.') + 1);
  return last === '' ? name : last;
}

export function fieldTypeOf(value: unknown): FormFieldType {
  return FORM_FIELD_TYPES.includes(value as FormFieldType) ? (value as FormFieldType) : 'text';
}
