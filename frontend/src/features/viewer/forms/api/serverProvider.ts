// The form read and filled by the document server.

import { fieldTypeOf, labelOf, type FormField, type FormProvider, type WidgetCoordinates } from './types.ts';

export const FIELDS_PATH = '/api/v1/form/fields-with-coordinates';
export const FILL_PATH = '/api/v1/form/fill';

/** The part of the document-server client the provider uses. */
export interface FormHttpClient {
  post<T>(url: string, data: FormData, config: { responseType: 'json' | 'blob' }): Promise<{ data: T }>;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function stringList(value: unknown): string[] | null {
  return Array.isArray(value) ? value.map((item) => String(item)) : null;
}

function finite(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function widgetOf(value: unknown): WidgetCoordinates | null {
  if (!isRecord(value)) return null;
  const { pageIndex, x, y, width, height } = value;
  if (![pageIndex, x, y, width, height].every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
  const fontSize = finite(value.fontSize, 0);
  return {
    pageIndex: Math.max(0, Math.trunc(pageIndex as number)),
    x: x as number,
    y: y as number,
    width: width as number,
    height: height as number,
    exportValue: typeof value.exportValue === 'string' && value.exportValue !== '' ? value.exportValue : null,
    fontSize: fontSize > 0 ? fontSize : null,
  };
}

/**
 * The server's field list: a bare array, or {fields: [...]}. Anything else
 * is an error (never an empty form); entries without a name or widgets are left out.
 */
export function parseFieldList(answer: unknown): FormField[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.fields) ? answer.fields : null;
  if (!list) throw new Error('The document server answered the form fields in an unknown shape');
  const fields: FormField[] = [];
  for (const item of list) {
    if (!isRecord(item) || typeof item.name !== 'string' || item.name === '') continue;
    const widgets = Array.isArray(item.widgets) ? item.widgets.map(widgetOf).filter((w): w is WidgetCoordinates => w !== null) : [];
    if (widgets.length === 0) continue;
    fields.push({
      name: item.name,
      label: typeof item.label === 'string' && item.label !== '' ? item.label : labelOf(item.name),
      type: fieldTypeOf(item.type),
      value: typeof item.value === 'string' ? item.value : item.value == null ? '' : String(item.value),
      options: stringList(item.options),
      displayOptions: stringList(item.displayOptions),
      required: item.required === true,
      readOnly: item.readOnly === true,
      multiSelect: item.multiSelect === true,
      multiline: item.multiline === true,
      tooltip: typeof item.tooltip === 'string' ? item.tooltip : null,
      widgets,
    });
  }
  return fields;
}

async function startsLikePdf(blob: Blob): Promise<boolean> {
  const head = new Uint8Array(await blob.slice(0, 5).arrayBuffer());
  return String.fromCharCode(...head) === '%PDF-';
}


export function createServerFormProvider(client: FormHttpClient): FormProvider {
  return {
    name: 'server',
    async fetchFields(file) {
      const form = new FormData();
      form.append('file', file);
      const response = await client.post<unknown>(FIELDS_PATH, form, { responseType: 'json' });
      return parseFieldList(response.data);
    },
    async fillForm(file, values, flatten) {
      const form = new FormData();
      form.append('file', file);
      form.append('data', new Blob([JSON.stringify(values)], { type: 'application/json' }));
      form.append('flatten', flatten ? 'true' : 'false');
      const response = await client.post<unknown>(FILL_PATH, form, { responseType: 'blob' });
      const blob = response.data;
      if (!(blob instanceof Blob) || !(await startsLikePdf(blob))) throw new Error('The document server did not answer a PDF');
      return blob.type === 'application/pdf' ? blob : new Blob([blob], { type: 'application/pdf' });
    },
  };
}

/** The message of a failed request: the server's own message when it gave one. */
export async function failureMessage(error: unknown, fallback: string): Promise<string> {
  const response = isRecord(error) ? (error as { response?: { data?: unknown } }).response : undefined;
  let data = response?.data;
  if (data instanceof Blob) {
    try {
      data = JSON.parse(await data.text()) as unknown;
    } catch {
      data = undefined;
    }
  }
  if (isRecord(data) && typeof data.message === 'string' && data.message !== '') return data.message;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
