import { PDFDocument, PDFName } from 'pdf-lib';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { mapRadioValue, splitChoices, widgetBoxOnPage, fontSizeOf } from './api/fieldRules.ts';
import { FormFillStore, VALIDATION_DELAY_MS } from './api/formFillStore.ts';
import { belongsToShownFile, widgetColours, widgetFontSize } from './api/overlayRules.ts';
import { ENCRYPTED_FORM_MESSAGE, fillFormFields, readFormFields } from './api/localProvider.ts';
import { createServerFormProvider, FILL_PATH, parseFieldList, type FormHttpClient } from './api/serverProvider.ts';
import type { FormField, FormProvider } from './api/types.ts';
import { makeFormPdf, pdfBlob } from './formFixture.testdata.ts';

let fixture: Uint8Array;
beforeAll(async () => {
  fixture = await makeFormPdf();
});

function byName(fields: FormField[]): Record<string, FormField> {
  return Object.fromEntries(fields.map((field) => [field.name, field]));
}

describe('pure rules', () => {
  it.each([
    // rect (lower-left origin), crop box, rotation → box from the shown page's top-left
    [{ x: 100, y: 300, width: 150, height: 20 }, { x0: 50, y0: 50, x1: 350, y1: 450 }, 0, { x: 50, y: 130, width: 150, height: 20 }],
    [{ x: 20, y: 40, width: 100, height: 20 }, { x0: 0, y0: 0, x1: 200, y1: 300 }, 90, { x: 40, y: 20, width: 20, height: 100 }],
    [{ x: 20, y: 40, width: 100, height: 20 }, { x0: 0, y0: 0, x1: 200, y1: 300 }, 180, { x: 80, y: 40, width: 100, height: 20 }],
    [{ x: 20, y: 40, width: 100, height: 20 }, { x0: 0, y0: 0, x1: 200, y1: 300 }, 270, { x: 240, y: 80, width: 20, height: 100 }],
    [{ x: 20, y: 40, width: 100, height: 20 }, { x0: 0, y0: 0, x1: 200, y1: 300 }, -90, { x: 240, y: 80, width: 20, height: 100 }],
  ])('places %o in %o turned %i as %o', (rect, box, rotation, expected) => {
    expect(widgetBoxOnPage(rect, box, rotation)).toEqual(expected);
  });

  it.each([
    // value, options, widget states, writing → mapped
    ['B', ['A', 'B'], [], false, 'B'],
    ['1', ['A', 'B'], [], false, 'B'],
    ['1', ['A', 'B'], [['0', 'Off'], ['1', 'Off']], false, 'B'],
    ['Choice2', ['A', 'B'], [['Choice1'], ['Choice2']], false, 'B'],
    ['7', ['A', 'B'], [], false, '7'],
    ['b', ['A', 'B'], [], false, 'b'],
    ['b', ['A', 'B'], [], true, 'B'],
    ['Z', ['A', 'B'], [], true, null],
    ['', ['A', 'B'], [], true, null],
  ] as const)('maps radio value %j over %j (states %j, writing %s) to %j', (value, options, states, writing, expected) => {
    expect(mapRadioValue(value, options, states, writing)).toBe(expected);
  });

  it.each([
    ['cat, dog,dog', ['cat', 'dog', 'cat, dog'], ['cat, dog', 'dog']],
    ['cat,dog', ['cat', 'dog', 'cat, dog'], ['cat', 'dog']],
    ['a,b,c', ['a,b', 'c', 'a'], ['a,b', 'c']],
    ['x, dog', ['dog'], ['dog']],
    ['', ['dog'], []],
  ])('splits %j over %j into %j', (value, options, expected) => {
    expect(splitChoices(value, options)).toEqual(expected);
  });

  it.each([
    ['/Helv 12 Tf 0 g', 12],
    ['/F1 0 Tf', null],
    ['0 g', null],
    [null, null],
    ['/Helv 9.5 Tf', 9.5],
  ])('reads the font size of %j as %j', (da, size) => {
    expect(fontSizeOf(da)).toBe(size);
  });
});

describe('overlay rules', () => {
  it.each([
    ['f1', 'f1', 3, true],
    ['f1', 'f2', 3, false],
    [null, 'f1', 3, false],
    ['f1', null, 3, false],
    [null, null, 3, true],
    [null, null, 0, false],
  ])('fields of %s shown on file %s (%i fields): %s', (fieldsFile, shownFile, count, shown) => {
    expect(belongsToShownFile(fieldsFile, shownFile, count)).toBe(shown);
  });

  it.each([
    [{ active: false, error: false, toggle: false }, { border: 'rgba(33, 150, 243, 0.4)', background: 'transparent', glow: null }],
    [{ active: true, error: false, toggle: false }, { border: '#2196F3', background: '#E3F2FD', glow: 'rgba(33, 150, 243, 0.25)' }],
    [{ active: true, error: true, toggle: false }, { border: '#f44336', background: '#FFEBEE', glow: 'rgba(244, 67, 54, 0.25)' }],
    [{ active: true, error: false, toggle: true }, { border: '#2196F3', background: '#E3F2FD', glow: null }],
    [{ active: false, error: true, toggle: true }, { border: '#f44336', background: 'transparent', glow: null }],
  ])('colours %o', (input, colours) => {
    expect(widgetColours(input)).toEqual(colours);
  });

  it.each([
    [{ fontSize: 12, height: 20 }, false, 2, 24],
    [{ fontSize: null, height: 20 }, false, 2, 26],
    [{ fontSize: null, height: 5 }, false, 1, 6],
    [{ fontSize: null, height: 100 }, true, 1, 14],
    [{ fontSize: null, height: 15 }, true, 1, 9],
  ])('text size of %o (multi-line %s) at scale %f is %f', (widget, multiline, scale, size) => {
    expect(widgetFontSize(widget, multiline, scale)).toBeCloseTo(size);
  });
});

describe('local provider on pdf-lib', () => {
  it('reads seven field types with widgets on pages 1 and 3, turned and crop-offset', async () => {
    const fields = await readFormFields(pdfBlob(fixture));
    expect(fields.map((f) => f.type)).toEqual(['text', 'checkbox', 'combobox', 'listbox', 'radio', 'button', 'signature']);
    const f = byName(fields);
    const name = f['person.name'] as FormField;
    expect(name).toMatchObject({ label: 'name', required: true, tooltip: 'Your <b>name</b>', value: '' });
    expect(name.widgets).toEqual([
      { pageIndex: 0, x: 49.5, y: 129.5, width: 151, height: 21, exportValue: null, fontSize: 12 },
      { pageIndex: 2, x: 39.5, y: 19.5, width: 21, height: 101, exportValue: null, fontSize: 12 },
    ]);
    expect(f.agree).toMatchObject({ value: 'Off', widgets: [expect.objectContaining({ exportValue: 'Yes' })] });
    expect(f.colour).toMatchObject({ options: ['red', 'green'], displayOptions: ['Red colour', 'Green colour'] });
    expect(f.pets).toMatchObject({ multiSelect: true, options: ['cat', 'dog', 'cat, dog'], displayOptions: null });
    expect(f.size).toMatchObject({ options: ['S', 'M'], value: '' });
    expect(f.size?.widgets.map((w) => w.exportValue)).toEqual(['0', '1']);
    expect(f.sig?.widgets[0]?.pageIndex).toBe(0); // found through the page's annotation list
  });

  it('fills, then reads back what it wrote', async () => {
    const filled = await fillFormFields(
      pdfBlob(fixture),
      { 'person.name': 'Ann', agree: 'Yes', colour: 'green', pets: 'cat, dog,dog', size: 'm' },
      false,
    );
    expect(new TextDecoder().decode(new Uint8Array(await filled.slice(0, 5).arrayBuffer()))).toBe('%PDF-');
    const f = byName(await readFormFields(filled));
    expect([f['person.name']?.value, f.agree?.value, f.colour?.value, f.pets?.value, f.size?.value]).toEqual([
      'Ann',
      'Yes',
      'green',
      'cat, dog,dog',
      'M',
    ]);
    // Clearing: empty text, "Off", empty choices; an unknown radio value is not written.
    const cleared = byName(await readFormFields(await fillFormFields(filled, { 'person.name': '', agree: 'Off', colour: '', pets: '', size: 'XL' }, false)));
    expect([cleared['person.name']?.value, cleared.agree?.value, cleared.colour?.value, cleared.pets?.value, cleared.size?.value]).toEqual([
      '',
      'Off',
      '',
      '',
      'M',
    ]);
  });

  it('reads a radio whose value names a widget state as that option', async () => {
    const doc = await PDFDocument.load(fixture);
    doc.getForm().getRadioGroup('size').acroField.dict.set(PDFName.of('V'), PDFName.of('1'));
    const f = byName(await readFormFields(pdfBlob(await doc.save())));
    expect(f.size?.value).toBe('M');
  });

  it('flattens on request', async () => {
    const flat = await fillFormFields(pdfBlob(fixture), { 'person.name': 'Ann' }, true);
    expect(await readFormFields(flat)).toEqual([]);
  });

  it('never fills an encrypted document, and reads it as having no form', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const encrypted = pdfBlob(await makeFormPdf({ encrypt: true }));
    expect(await readFormFields(encrypted)).toEqual([]);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('encrypted'));
    await expect(fillFormFields(encrypted, { 'person.name': 'x' }, false)).rejects.toThrow(ENCRYPTED_FORM_MESSAGE);
  });

  it('gives an empty list for a file that is not a PDF', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await readFormFields(new Blob(['not a pdf']))).toEqual([]);
  });
});

describe('server provider', () => {
  const widget = { pageIndex: 0, x: 1, y: 2, width: 3, height: 4, exportValue: null, fontSize: 0 };
  it.each([
    ['a bare array', [{ name: 'a.b', type: 'weird', widgets: [widget] }], 1],
    ['an object with fields', { fields: [{ name: 'a', widgets: [widget] }, { name: 'no widgets', widgets: [] }] }, 1],
  ])('takes %s', (_label, answer, count) => {
    const fields = parseFieldList(answer);
    expect(fields).toHaveLength(count);
    expect(fields[0]).toMatchObject({ type: 'text', widgets: [{ fontSize: null }] });
  });

  it.each([['a string', 'oops'], ['null', null], ['an object without fields', { items: [] }]])('refuses %s', (_label, answer) => {
    expect(() => parseFieldList(answer)).toThrow(/unknown shape/);
  });

  it('sends file, data as JSON and flatten; refuses an answer that is not a PDF', async () => {
    const calls: { url: string; form: FormData }[] = [];
    let answer: Blob = new Blob(['%PDF-1.7 ok']);
    const client: FormHttpClient = {
      post: async <T,>(url: string, form: FormData) => {
        calls.push({ url, form });
        return { data: answer as unknown as T };
      },
    };
    const provider = createServerFormProvider(client);
    const blob = await provider.fillForm(new File(['x'], 'a.pdf'), { a: '1' }, true);
    expect(blob.type).toBe('application/pdf');
    const sent = calls[0];
    expect(sent?.url).toBe(FILL_PATH);
    const data = sent?.form.get('data') as Blob;
    expect(data.type).toBe('application/json');
    expect(JSON.parse(await data.text())).toEqual({ a: '1' });
    expect(sent?.form.get('flatten')).toBe('true');
    answer = new Blob(['<html>']);
    await expect(provider.fillForm(new File(['x'], 'a.pdf'), {}, false)).rejects.toThrow(/did not answer a PDF/);
  });
});

describe('form-fill store', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const field = (name: string, extra: Partial<FormField> = {}): FormField => ({
    name,
    label: name,
    type: 'text',
    value: '',
    options: null,
    displayOptions: null,
    required: false,
    readOnly: false,
    multiSelect: false,
    multiline: false,
    tooltip: null,
    widgets: [{ pageIndex: 0, x: 0, y: 0, width: 10, height: 10, exportValue: null, fontSize: null }],
    ...extra,
  });

  function deferredProvider(name: 'local' | 'server') {
    const pending: { resolve: (fields: FormField[]) => void; reject: (error: unknown) => void }[] = [];
    const provider: FormProvider = {
      name,
      fetchFields: () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
      fillForm: vi.fn(async () => new Blob(['%PDF-'])),
    };
    return { provider, pending };
  }

  it('drops a stale fetch and keeps the newer one', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const local = deferredProvider('local');
    const store = new FormFillStore({ providers: { local: local.provider, server: deferredProvider('server').provider } });
    const first = store.fetchFields(new Blob(), 'f1');
    const second = store.fetchFields(new Blob(), 'f2');
    expect(store.getState().loading).toBe(true);
    local.pending[1]?.resolve([field('new', { value: 'n' })]);
    await second;
    local.pending[0]?.resolve([field('old')]);
    await first;
    expect(store.getState().fields.map((f) => f.name)).toEqual(['new']);
    expect(store.forFileId).toBe('f2');
    expect(store.getValue('new')).toBe('n');
    expect(log).toHaveBeenCalledWith('[FormFill] Discarding stale fetch result (version mismatch)');
  });

  it.each([
    ['the server message', { response: { data: new Blob([JSON.stringify({ message: 'Bad PDF' })]) } }, 'Bad PDF'],
    ['the error message', new Error('network down'), 'network down'],
    ['the fallback', {}, 'Failed to fetch form fields'],
  ])('stores %s on failure', async (_label, error, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const local = deferredProvider('local');
    const store = new FormFillStore({ providers: { local: local.provider, server: local.provider } });
    const fetching = store.fetchFields(new Blob(), 'f');
    local.pending[0]?.reject(error);
    await fetching;
    expect(store.getState()).toMatchObject({ error: message, loading: false, fields: [] });
  });

  it('checks a required field 300 ms after its last change', async () => {
    vi.useFakeTimers();
    const local = deferredProvider('local');
    const store = new FormFillStore({ providers: { local: local.provider, server: local.provider } });
    const fetching = store.fetchFields(new Blob(), 'f');
    local.pending[0]?.resolve([field('agree', { type: 'checkbox', required: true, value: 'Off' }), field('note')]);
    await fetching;
    store.setValue('agree', 'Yes');
    store.setValue('agree', 'Off');
    expect(store.getState().isDirty).toBe(true);
    vi.advanceTimersByTime(VALIDATION_DELAY_MS - 1);
    expect(store.getState().validationErrors).toEqual({});
    vi.advanceTimersByTime(1);
    expect(store.getState().validationErrors).toEqual({ agree: 'agree is required' });
    store.setValue('agree', 'Yes');
    vi.advanceTimersByTime(VALIDATION_DELAY_MS);
    expect(store.getState().validationErrors).toEqual({});
    store.setValue('agree', '  ');
    expect(store.validateForm()).toBe(false);
    expect(store.getState().validationErrors).toEqual({ agree: 'agree is required' });
  });

  it('switching provider empties the values and fetches nothing', async () => {
    const local = deferredProvider('local');
    const server = deferredProvider('server');
    const fetchServer = vi.spyOn(server.provider, 'fetchFields');
    const store = new FormFillStore({ providers: { local: local.provider, server: server.provider } });
    const fetching = store.fetchFields(new Blob(), 'f');
    local.pending[0]?.resolve([field('a', { value: 'x' })]);
    await fetching;
    store.setProviderMode('local');
    expect(store.getValue('a')).toBe('x');
    store.setProviderMode('server');
    expect(store.activeProviderName).toBe('server');
    expect(store.getValue('a')).toBeUndefined();
    expect(store.getState().fields).toEqual([]);
    expect(store.forFileId).toBeNull();
    expect(fetchServer).not.toHaveBeenCalled();
  });

  it('a failed submit keeps the state dirty; only markClean clears it', async () => {
    const local = deferredProvider('local');
    const store = new FormFillStore({ providers: { local: local.provider, server: local.provider } });
    const fetching = store.fetchFields(new Blob(), 'f');
    local.pending[0]?.resolve([field('a')]);
    await fetching;
    store.setValue('a', 'typed');
    vi.mocked(local.provider.fillForm).mockRejectedValueOnce(new Error('server down'));
    await expect(store.submitForm(new Blob(), false)).rejects.toThrow('server down');
    expect(store.getState().isDirty).toBe(true);
    expect(store.getValue('a')).toBe('typed');
    await store.submitForm(new Blob(), false);
    expect(local.provider.fillForm).toHaveBeenLastCalledWith(expect.any(Blob), { a: 'typed' }, false);
    store.markClean();
    expect(store.getState().isDirty).toBe(false);
    store.dispose();
  });
});
