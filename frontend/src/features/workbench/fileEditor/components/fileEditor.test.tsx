// The file editor in the page: cards and what they say, selection within a
// tool's limit, the rail buttons, closing with and without saving, saving
// that is cancelled or fails, the lock of an encrypted file and the viewer.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async (file: File) =>
    file.name.startsWith('locked')
      ? { thumbnail: 'data:image/png;base64,AA==', pageCount: 1, pageRotations: [0], pageDimensions: [], isEncrypted: true }
      : { thumbnail: 'data:image/png;base64,AA==', pageCount: 3, pageRotations: [0, 0, 0], pageDimensions: [] },
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
  formatFileSize: (n: number) => `${n} B`,
}));

import { scriptedSave } from '../../../../test/fakeFiles.ts';
import { renderInWorkbench, type WorkbenchHarness } from '../../../../test/workbench.tsx';
import { testLocalisation } from '../../../../test/render.tsx';
import type { Localisation } from '../../../../lib/i18n/i18n.ts';
import type { SaveResult } from '../../../files/index.ts';
import { DatabaseManager, FileStorage } from '../../../files/storage/index.ts';
import { FileEditor, type FileEditorProps } from './FileEditor.tsx';

let localisation: Localisation;
let storage: FileStorage;
let counter = 0;

beforeAll(async () => {
  localisation = await testLocalisation();
});
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  storage = new FileStorage(new DatabaseManager());
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const pdf = (name: string) => new File([`%PDF-1.4 ${name}`], name, { type: 'application/pdf', lastModified: Date.UTC(2025, 0, 3) + ++counter });

async function renderEditor(names: string[], props: FileEditorProps = {}, ...saves: SaveResult[]) {
  const save = scriptedSave(...saves);
  const harness = renderInWorkbench(<FileEditor {...props} />, localisation, { storage, save });
  await waitFor(() => harness.service());
  await act(() => harness.service().addFiles(names.map(pdf)));
  await act(() => harness.service().whenHydrated());
  return { harness, save };
}

const cards = () => screen.queryAllByTestId('file-card');
const card = (name: string) => cards().find((c) => within(c).getByTestId('file-card-name').textContent === name)!;
const selectedNames = (harness: WorkbenchHarness) => harness.service().getSelectedQuorvaneFileStubs().map((s) => s.name);
const idOf = (harness: WorkbenchHarness, name: string) => harness.service().getQuorvaneFileStubs().find((s) => s.name === name)!.id;
const storedNames = async () => (await storage.getAllQuorvaneFileStubs()).map((s) => s.name).sort();

describe('the file editor', { timeout: 60000 }, () => {
  it('shows each file as a card with its position, disk state and facts', async () => {
    const { harness } = await renderEditor(['a.pdf', 'b.pdf', 'c.pdf']);
    harness.service().updateQuorvaneFileStub(idOf(harness, 'b.pdf'), { localFilePath: '/home/u/b.pdf', isDirty: true });
    harness.service().updateQuorvaneFileStub(idOf(harness, 'c.pdf'), { localFilePath: '/home/u/c.pdf', isDirty: false });
    await waitFor(() => expect(cards().map((c) => within(c).getByTestId('file-card-dot').getAttribute('data-state'))).toEqual(['notSaved', 'unsaved', 'saved']));
    expect(cards().map((c) => within(c).getByTestId('file-card-position').textContent)).toEqual(['1', '2', '3']);
    expect(within(card('a.pdf')).getByLabelText('Position 1')).toBeTruthy();
    expect(within(card('b.pdf')).getByRole('img', { name: 'You have unsaved changes to your PDF.' })).toBeTruthy();
    expect(within(card('a.pdf')).getByTestId('file-card-meta').textContent).toBe('v1 - 03 Jan 2025 - PDF file - 3 Pages');
  });

  it('a tool allowing two files drops the first selected for a third; the rail selects the last two', async () => {
    const { harness } = await renderEditor(['a.pdf', 'b.pdf', 'c.pdf', 'd.pdf'], { toolMode: true, maxFiles: 2 });
    act(() => harness.service().setSelectedFiles([]));
    for (const name of ['b.pdf', 'a.pdf', 'c.pdf']) fireEvent.click(card(name));
    expect(selectedNames(harness)).toEqual(['a.pdf', 'c.pdf']);

    const button = (id: string) => harness.rail.getState().buttons.find((b) => b.id === id)!;
    expect(['file-select-all', 'file-deselect-all', 'file-close-selected'].map((id) => [button(id).order, button(id).disabled])).toEqual([
      [10, false],
      [20, false],
      [30, false],
    ]);
    act(() => harness.rail.getState().actions['file-select-all']!());
    expect(selectedNames(harness)).toEqual(['c.pdf', 'd.pdf']);
    act(() => harness.rail.getState().actions['file-deselect-all']!());
    await waitFor(() => expect(button('file-close-selected').disabled).toBe(true));
  });

  it('"Close Selected Files" closes them; they stay stored', async () => {
    const { harness } = await renderEditor(['a.pdf', 'b.pdf', 'c.pdf']);
    act(() => harness.service().setSelectedFiles([idOf(harness, 'a.pdf'), idOf(harness, 'c.pdf')]));
    await act(async () => harness.rail.getState().actions['file-close-selected']!());
    await waitFor(() => expect(cards().map((c) => within(c).getByTestId('file-card-name').textContent)).toEqual(['b.pdf']));
    expect(await storedNames()).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
  });

  it('"Save and close" writes a changed file to its own path without a dialog and closes it; it stays stored', async () => {
    const { harness, save } = await renderEditor(['a.pdf'], {}, { status: 'saved', path: '/home/u/a.pdf' });
    harness.service().updateQuorvaneFileStub(idOf(harness, 'a.pdf'), { localFilePath: '/home/u/a.pdf', isDirty: true });
    fireEvent.click(within(card('a.pdf')).getByRole('button', { name: 'Actions for a.pdf' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Close' }));
    expect(await screen.findByText('This file has unsaved changes.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save and close' }));
    await screen.findByText('Saved and closed a.pdf');
    expect(save.saveToDisk.mock.calls.map(([file, name, path]) => [file.name, name, path])).toEqual([['a.pdf', 'a.pdf', '/home/u/a.pdf']]);
    expect(cards()).toHaveLength(0);
    expect(await storedNames()).toEqual(['a.pdf']);
  });

  it('a failed save keeps the file open; a cancelled dialog changes nothing; a plain close asks once', async () => {
    const { harness } = await renderEditor(['a.pdf', 'b.pdf'], {}, { status: 'failed', error: 'disk full' }, { status: 'cancelled' });
    const id = idOf(harness, 'a.pdf');
    harness.service().updateQuorvaneFileStub(id, { localFilePath: '/home/u/a.pdf', isDirty: true });
    fireEvent.click(within(card('a.pdf')).getByRole('button', { name: 'Actions for a.pdf' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Close' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Save and close' }));
    await screen.findByText('Could not save a.pdf');
    expect(cards()).toHaveLength(2);
    expect(harness.service().getQuorvaneFileStub(id)?.isDirty).toBe(true);

    // b.pdf has no disk path: Save asks for one, and cancelling keeps the record as it was.
    fireEvent.click(within(card('b.pdf')).getByRole('button', { name: 'Actions for b.pdf' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Save' }));
    await waitFor(() => expect(harness.service().getQuorvaneFileStub(idOf(harness, 'b.pdf'))?.localFilePath).toBeUndefined());

    fireEvent.click(within(card('b.pdf')).getByRole('button', { name: 'Actions for b.pdf' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Close' }));
    expect(await screen.findByText('Are you sure you want to close this file?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close File' }));
    await screen.findByText('Closed b.pdf');
    await waitFor(() => expect(cards()).toHaveLength(1));
  });

  it('an encrypted file has a lock; a double-click shows that file in the viewer, selected alone', async () => {
    const { harness } = await renderEditor(['locked.pdf', 'b.pdf']);
    await waitFor(() => expect(within(card('locked.pdf')).getByTestId('file-card-unlock')).toBeTruthy());
    expect(within(card('b.pdf')).queryByTestId('file-card-unlock')).toBeNull();
    act(() => harness.navigation.setWorkbench('fileEditor'));
    fireEvent.doubleClick(card('b.pdf'));
    expect(harness.navigation.getState()).toMatchObject({ workbench: 'viewer', activeFileIndex: 1 });
    expect(selectedNames(harness)).toEqual(['b.pdf']);
  });

  it('a dropped file over 2 GiB is refused by name; the others open', async () => {
    const { harness } = await renderEditor([]);
    const huge = pdf('huge.pdf');
    Object.defineProperty(huge, 'size', { value: 2 * 1024 ** 3 + 1 });
    const files = [huge, pdf('small.pdf')];
    const items = files.map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file }));
    fireEvent.drop(screen.getByTestId('file-editor'), { dataTransfer: { files, items, types: ['Files'] } });
    await screen.findByText('huge.pdf is larger than 2 GiB and was not opened.');
    await waitFor(() => expect(harness.service().getQuorvaneFileStubs().map((s) => s.name)).toEqual(['small.pdf']));
  });

  it('greys out unsupported files and ignores clicks on them', async () => {
    const { harness } = await renderEditor(['a.pdf']);
    await act(() => harness.service().addFiles([new File(['x'], 'notes.txt', { type: 'text/plain' })]));
    act(() => harness.service().setSelectedFiles([]));
    const notes = card('notes.txt');
    expect(notes.getAttribute('data-unsupported')).toBe('true');
    expect(within(notes).getByText('Unsupported')).toBeTruthy();
    fireEvent.click(notes);
    expect(selectedNames(harness)).toEqual([]);
  });
});
