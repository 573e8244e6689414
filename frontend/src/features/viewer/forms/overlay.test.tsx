import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { renderWithToolkit, testLocalisation } from '../../../test/render.tsx';
import { ViewerDocumentContext, type ViewerShownDocument } from '../context/ViewerDocumentContext.tsx';
import { FormFillStore } from './api/formFillStore.ts';
import { localFormProvider } from './api/localProvider.ts';
import { FormFieldLayer } from './components/FormFieldLayer.tsx';
import { FormOverlay, FormSaveBar } from './components/FormOverlay.tsx';
import { NavigationProvider } from '../../workbench/navigation/index.ts';
import { FormFillProvider } from './context/FormFillContext.tsx';
import { makeFormPdf } from './formFixture.testdata.ts';

let pdf: File;
beforeAll(async () => {
  pdf = new File([(await makeFormPdf()) as Uint8Array<ArrayBuffer>], 'form.pdf', { type: 'application/pdf' });
});

function layerProps(pageIndex: number) {
  return { documentId: 'd', pageIndex, scale: 2, rotation: 0 as const, width: 600, height: 800, pageWidth: 300, pageHeight: 400 };
}

async function setup(options: { shownFileId?: string | null; apply?: (blob: Blob) => Promise<boolean>; saveStatus?: 'saved' | 'failed' } = {}) {
  const localisation = await testLocalisation();
  const store = new FormFillStore({ providers: { local: localFormProvider, server: localFormProvider } });
  await store.fetchFields(pdf, 'f1');
  const applyFilledPdf = vi.fn(options.apply ?? (async () => true));
  const saveAs = vi.fn(async () => (options.saveStatus === 'failed' ? { status: 'failed' as const, error: 'disk full' } : { status: 'saved' as const, path: '/x.pdf' }));
  const shown: ViewerShownDocument = {
    file: pdf,
    fileId: options.shownFileId === undefined ? 'f1' : options.shownFileId,
    identity: 'quorvane-f1',
    isPreview: false,
    documentId: 'd',
    settled: true,
    viewerElement: null,
    applyFilledPdf,
  };
  renderWithToolkit(
    <FormFillProvider store={store}>
      <ViewerDocumentContext.Provider value={shown}>
        <div data-testid="page-0">
          <FormFieldLayer {...layerProps(0)} />
        </div>
        <div data-testid="page-2">
          <FormFieldLayer {...layerProps(2)} />
        </div>
        <FormSaveBar saver={{ saveAs }} />
      </ViewerDocumentContext.Provider>
    </FormFillProvider>,
    localisation,
  );
  return { store, applyFilledPdf, saveAs };
}

describe('form overlay', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it('draws a field on every page holding one of its widgets, scaled, with names as text', async () => {
    const { store } = await setup();
    const page0 = screen.getByTestId('page-0');
    const page2 = screen.getByTestId('page-2');
    const [first] = within(page0).getAllByRole('textbox');
    const [second] = within(page2).getAllByRole('textbox');
    expect(first?.getAttribute('aria-label')).toBe('Your <b>name</b>');
    expect(page0.querySelector('b')).toBeNull();
    expect((first?.parentElement as HTMLElement).style.left).toBe('99px'); // 49.5 pt × 2
    fireEvent.change(first as HTMLElement, { target: { value: 'Ann' } });
    expect((second as HTMLInputElement).value).toBe('Ann');
    // A check box click sets its export value; radio buttons select theirs.
    fireEvent.click(within(page0).getByRole('checkbox'));
    expect(store.getValue('agree')).toBe('Yes');
    fireEvent.click(within(page0).getAllByRole('radio')[1] as HTMLElement);
    expect(store.getValue('size')).toBe('1');
    // The multi-select list keeps an option holding a comma whole.
    const list = within(page0).getByRole('listbox') as HTMLSelectElement;
    for (const option of Array.from(list.options)) option.selected = option.value === 'cat, dog' || option.value === 'dog';
    fireEvent.change(list);
    expect(store.getValue('pets')).toBe('dog,cat, dog');
  });

  it('draws nothing when the fields belong to another file', async () => {
    await setup({ shownFileId: 'f2' });
    expect(within(screen.getByTestId('page-0')).queryAllByRole('textbox')).toEqual([]);
  });

  it('keeps "Unsaved" after a failed apply or download, and clears it after a successful apply', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let succeed = false;
    const { applyFilledPdf, saveAs } = await setup({ apply: async () => succeed, saveStatus: 'failed' });
    expect(screen.getByText('This PDF contains fillable fields')).toBeTruthy();
    fireEvent.change(within(screen.getByTestId('page-0')).getAllByRole('textbox')[0] as HTMLElement, { target: { value: 'Ann' } });
    expect(screen.getByText('Unsaved')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Download PDF' }));
    });
    await vi.waitFor(() => expect(saveAs).toHaveBeenCalledWith(expect.any(Blob), 'form.pdf'));
    expect(screen.getByText('Unsaved')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Apply Changes' }));
    });
    await vi.waitFor(() => expect(applyFilledPdf).toHaveBeenCalledTimes(1));
    expect(screen.getByText('Unsaved')).toBeTruthy();
    succeed = true;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Apply Changes' }));
    });
    await screen.findByText('This PDF contains fillable fields');
    expect(screen.queryByText('Unsaved')).toBeNull();
    const applied = applyFilledPdf.mock.calls[1]?.[0] as Blob;
    const again = new FormFillStore({ providers: { local: localFormProvider, server: localFormProvider } });
    await again.fetchFields(applied, 'f1');
    expect(again.getValue('person.name')).toBe('Ann');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText('Form Fields')).toBeNull();
  });

  it("reads the shown file's fields only once the viewer has drawn its first page", async () => {
    const localisation = await testLocalisation();
    const store = new FormFillStore({ providers: { local: localFormProvider, server: localFormProvider } });
    const fetchFields = vi.spyOn(store, 'fetchFields');
    const shown = (settled: boolean): ViewerShownDocument => ({
      file: pdf,
      fileId: 'f1',
      identity: 'quorvane-f1',
      isPreview: false,
      documentId: null,
      settled,
      viewerElement: null,
      applyFilledPdf: async () => true,
    });
    let settle: () => void = () => undefined;
    function Harness() {
      const [settled, setSettled] = useState(false);
      settle = () => setSettled(true);
      return (
        <NavigationProvider>
          <FormFillProvider store={store}>
            <ViewerDocumentContext.Provider value={shown(settled)}>
              <FormOverlay />
            </ViewerDocumentContext.Provider>
          </FormFillProvider>
        </NavigationProvider>
      );
    }
    renderWithToolkit(<Harness />, localisation);
    expect(fetchFields).not.toHaveBeenCalled();
    act(() => settle());
    expect(fetchFields).toHaveBeenCalledTimes(1);
    expect(fetchFields).toHaveBeenCalledWith(pdf, 'f1');
    await act(async () => undefined);
  });
});
