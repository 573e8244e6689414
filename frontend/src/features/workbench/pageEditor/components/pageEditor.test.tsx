// The page editor view over the file context, navigation and rail providers
// in jsdom: its rail buttons, the toolbar's undo and unsaved mark, the
// page-selection panel, export of the selected pages, apply and Close PDF.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { PDFDocument } from 'pdf-lib';
import { useEffect } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:,',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:,', pageCount: 3, pageRotations: [0, 0, 0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 3, isEncrypted: false, isCorrupted: false }) },
  useThumbnailGeneration: () => ({ getThumbnailFromCache: () => null, requestThumbnail: async () => null }),
}));

import type { Localisation } from '../../../../lib/i18n/i18n.ts';
import { renderWithToolkit, testLocalisation } from '../../../../test/render.tsx';
import { DesktopFilesContext, FileContextProvider, useFileActions, type FileContextService, type SaveToDiskService } from '../../../files/index.ts';
import { NavigationProvider, RightRailProvider, useNavigationState, useRightRail } from '../../navigation/index.ts';
import { PageEditor } from './PageEditor.tsx';
import { PageEditorProvider } from './PageEditorProvider.tsx';

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
});
beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const storage = () => ({
  storeQuorvaneFile: vi.fn(async () => {}),
  markFileAsProcessed: vi.fn(async () => true),
  markFileAsLeaf: vi.fn(async () => true),
  deleteQuorvaneFile: vi.fn(async () => {}),
  getAllQuorvaneFileStubs: vi.fn(async () => []),
  getQuorvaneFile: vi.fn(async () => null),
  clearAll: vi.fn(async () => {}),
});

async function threePages(name: string): Promise<File> {
  const doc = await PDFDocument.create();
  for (let i = 1; i <= 3; i++) doc.addPage([100 + i, 200]);
  return new File([(await doc.save()) as BlobPart], name, { type: 'application/pdf' });
}

function Rail() {
  const rail = useRightRail();
  return (
    <div data-testid="rail">
      {rail.buttons
        .filter((button) => button.visible !== false)
        .map((button) =>
          button.render ? (
            <div key={button.id}>
              {button.render({ id: button.id, disabled: !!button.disabled, allButtonsDisabled: false, action: undefined, triggerAction: () => {}, active: false })}
            </div>
          ) : (
            <button key={button.id} data-id={button.id} aria-label={button.ariaLabel} disabled={button.disabled} onClick={() => rail.actions[button.id]?.()} />
          ),
        )}
    </div>
  );
}

function renderEditor() {
  const saved: { name: string; file: File }[] = [];
  const save: SaveToDiskService = {
    async saveToDisk(file, name) {
      saved.push({ name, file });
      return { status: 'saved', path: `/out/${name}` };
    },
  };
  let service!: FileContextService;
  let unsaved = false;
  function Grab() {
    const { actions } = useFileActions();
    const navigation = useNavigationState();
    unsaved = navigation.hasUnsavedChanges;
    useEffect(() => {
      service = actions;
    }, [actions]);
    return null;
  }
  renderWithToolkit(
    <DesktopFilesContext.Provider value={{ port: null, save }}>
      <FileContextProvider storage={storage()}>
        <NavigationProvider>
          <RightRailProvider>
            <PageEditorProvider>
              <Grab />
              <PageEditor />
              <Rail />
            </PageEditorProvider>
          </RightRailProvider>
        </NavigationProvider>
      </FileContextProvider>
    </DesktopFilesContext.Provider>,
    localisation,
  );
  return { saved, service: () => service, unsaved: () => unsaved };
}

const rail = () => within(screen.getByTestId('rail'));
/** A limit on a fault, not a speed expectation: the whole suite may be running beside this one. */
const LONG = { timeout: 30000 };

describe('the page editor view', () => {
  it('shows what to do without files, and the page tools once a PDF is selected', { timeout: 120000 }, async () => {
    const view = renderEditor();
    expect(screen.getByText('No PDF files loaded')).toBeTruthy();
    expect(rail().queryByLabelText('Select All')).toBeNull();
    const file = await threePages('doc.pdf');
    await act(async () => {
      await view.service().addFiles([file], { selectFiles: true });
    });
    await waitFor(() => expect(rail().getByLabelText('Delete Selected Pages')).toBeTruthy(), LONG);
    // Every page starts selected: Select All is disabled, Deselect All is not.
    expect((rail().getByLabelText('Select All') as HTMLButtonElement).disabled).toBe(true);
    expect((rail().getByLabelText('Deselect All') as HTMLButtonElement).disabled).toBe(false);
    expect(rail().getByLabelText('Close PDF')).toBeTruthy();

    // An edit marks unsaved changes; undoing it clears the mark.
    fireEvent.click(screen.getByRole('button', { name: 'Rotate Selected Right' }));
    expect(view.unsaved()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(view.unsaved()).toBe(false);
    expect((screen.getByRole('button', { name: 'Redo' }) as HTMLButtonElement).disabled).toBe(false);

    fireEvent.click(rail().getByLabelText('Deselect All'));
    expect((rail().getByLabelText('Export Selected Pages') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Delete Selected' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('selects pages by expression and exports them; Save Changes replaces the file; Close PDF closes it', { timeout: 120000 }, async () => {
    const view = renderEditor();
    await act(async () => {
      await view.service().addFiles([await threePages('doc.pdf')], { selectFiles: true });
    });
    await waitFor(() => expect(rail().getByLabelText('Select by Page Numbers')).toBeTruthy(), LONG);
    fireEvent.click(rail().getByLabelText('Select by Page Numbers'));
    const field = await screen.findByRole('textbox', { name: 'Page Selection' }, LONG);
    fireEvent.change(field, { target: { value: '3, 1' } });
    await screen.findByText('Selected: 2 pages (1, 3)', {}, LONG);
    fireEvent.change(field, { target: { value: '1-2 x' } });
    await screen.findByText('There is a syntax issue. See Page Selection tips for help.', {}, LONG);
    fireEvent.change(field, { target: { value: 'odd' } });
    await screen.findByText('Selected: 2 pages (1, 3)', {}, LONG);

    fireEvent.click(rail().getByLabelText('Export Selected Pages'));
    await waitFor(() => expect(view.saved).toHaveLength(1), LONG);
    expect(view.saved[0]!.name).toBe('doc.pdf');
    const exported = await PDFDocument.load(new Uint8Array(await view.saved[0]!.file.arrayBuffer()));
    expect(exported.getPages().map((p) => p.getWidth())).toEqual([101, 103]);

    fireEvent.click(screen.getByRole('button', { name: 'Delete Selected' }));
    expect(view.unsaved()).toBe(true);
    fireEvent.click(rail().getByLabelText('Save Changes'));
    await waitFor(() => expect(view.service().getQuorvaneFileStubs().map((stub) => stub.name)).toEqual(['doc_multitool.pdf']), LONG);
    await waitFor(() => expect(view.unsaved()).toBe(false), LONG);
    const output = view.service().getQuorvaneFileStubs()[0]!;
    const applied = await PDFDocument.load(new Uint8Array(await view.service().getFile(output.id)!.arrayBuffer()));
    expect(applied.getPages().map((p) => p.getWidth())).toEqual([102]);
    // The editor goes on with the new file, nothing left to undo.
    await waitFor(() => expect((rail().getByLabelText('Select All') as HTMLButtonElement).disabled).toBe(true), LONG);
    expect((screen.getByRole('button', { name: 'Undo' }) as HTMLButtonElement).disabled).toBe(true);

    await waitFor(() => expect(rail().getByLabelText('Close PDF')).toBeTruthy(), LONG);
    fireEvent.click(rail().getByLabelText('Close PDF'));
    await waitFor(() => expect(view.service().getQuorvaneFileStubs()).toEqual([]), LONG);
    await screen.findByText('No PDF files loaded', {}, LONG);
  });
});
