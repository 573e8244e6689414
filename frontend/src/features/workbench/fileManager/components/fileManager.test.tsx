// The file manager in the page: the Recent list over a real (fake-indexeddb)
// store, selection and opening, the row menu (history, restore, close,
// delete), the native open dialog and names that are only text.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:image/png;base64,AA==', pageCount: 1, pageRotations: [0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
  formatFileSize: (n: number) => `${n} B`,
}));

import { installFakeBridge, type FakeBridge } from '../../../../test/fakeBridge.ts';
import { renderWithToolkit, testLocalisation } from '../../../../test/render.tsx';
import { renderInWorkbench, type WorkbenchHarness } from '../../../../test/workbench.tsx';
import type { Localisation } from '../../../../lib/i18n/i18n.ts';
import { createChildStub, createQuorvaneFile, type QuorvaneFileStub } from '../../../files/index.ts';
import { DatabaseManager, FileStorage } from '../../../files/storage/index.ts';
import { FileManager } from './FileManager.tsx';
import { useFileManagerContext } from './FileManagerContext.tsx';
import { useFilesModalContext } from './FilesModalContext.tsx';

let localisation: Localisation;
let storage: FileStorage;
let bridge: FakeBridge;
let counter = 0;

beforeAll(async () => {
  localisation = await testLocalisation();
});
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  storage = new FileStorage(new DatabaseManager());
  bridge = installFakeBridge();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const pdf = (name: string) => new File([`%PDF-1.4 ${name}`], name, { type: 'application/pdf', lastModified: ++counter });

/** Stores a chain of `versions` for `name`; answers the records, oldest first. */
async function storeChain(name: string, versions = 1): Promise<QuorvaneFileStub[]> {
  const first = pdf(name);
  const id = `${name}-1`;
  const chain: QuorvaneFileStub[] = [
    { id, name, size: first.size, type: first.type, lastModified: first.lastModified, quickKey: `${name}|${first.size}|${first.lastModified}`, createdAt: 0, isLeaf: versions === 1, versionNumber: 1, originalFileId: id, toolHistory: [] },
  ];
  await storage.storeQuorvaneFile(first, chain[0]!);
  for (let v = 2; v <= versions; v++) {
    const file = pdf(name);
    const stub = { ...createChildStub(chain[v - 2]!, { toolId: `tool${v}`, timestamp: 0 }, file, `${name}-${v}`), isLeaf: v === versions };
    await storage.storeQuorvaneFile(createQuorvaneFile(file, stub.id), stub);
    chain.push(stub);
  }
  return chain;
}

function OpenButton() {
  const { openFilesModal } = useFilesModalContext();
  return <button onClick={() => openFilesModal()}>open manager</button>;
}

async function openManager(): Promise<WorkbenchHarness> {
  const harness = renderInWorkbench(
    <>
      <OpenButton />
      <FileManager />
    </>,
    localisation,
    { storage },
  );
  fireEvent.click(screen.getByText('open manager'));
  await screen.findByTestId('file-manager');
  return harness;
}

const rows = () => screen.queryAllByTestId('file-manager-row');
const rowNamed = (name: string) => rows().find((row) => within(row).getByTestId('file-manager-name').textContent === name)!;
const storedNames = async () => (await storage.getAllQuorvaneFileStubs()).map((s) => `${s.name} v${s.versionNumber}`).sort();

/** Opens the row's own menu and finds the entry in it (another menu may still be closing). */
async function menuItem(row: HTMLElement, label: string) {
  const target = within(row).getByRole('button', { name: /^Actions for/ });
  fireEvent.click(target);
  const menu = await waitFor(() => document.getElementById(target.getAttribute('aria-controls') ?? '') ?? Promise.reject(new Error('no menu')));
  return within(menu).findByRole('menuitem', { name: label });
}

describe('the file manager', { timeout: 60000 }, () => {
  it('fails clearly outside its providers', () => {
    function Outside() {
      useFileManagerContext();
      return null;
    }
    function OutsideModal() {
      useFilesModalContext();
      return null;
    }
    expect(() => renderWithToolkit(<Outside />, localisation)).toThrow(
      'useFileManagerContext must be used within a FileManagerProvider. Make sure you wrap your component with <FileManagerProvider>.',
    );
    expect(() => renderWithToolkit(<OutsideModal />, localisation)).toThrow('useFilesModalContext must be used within FilesModalProvider');
  });

  it('lists the newest versions, newest first; opening the selected ones selects them in the workbench and closes', async () => {
    await storeChain('old.pdf');
    await storeChain('report.pdf', 3);
    await storeChain('new.pdf');
    const harness = await openManager();
    await waitFor(() => expect(rows().map((r) => within(r).getByTestId('file-manager-name').textContent)).toEqual(['new.pdf', 'report.pdf', 'old.pdf']));
    expect(within(rowNamed('report.pdf')).getByText('v3')).toBeTruthy();

    fireEvent.click(rowNamed('new.pdf'));
    fireEvent.click(rowNamed('old.pdf'));
    expect(screen.getByTestId('file-manager-selected-count').textContent).toBe('2 selected');
    fireEvent.click(screen.getByTestId('file-manager-open-selected'));
    await waitFor(() => expect(screen.queryByTestId('file-manager')).toBeNull());
    const service = harness.service();
    expect(service.getQuorvaneFileStubs().map((s) => s.name)).toEqual(['new.pdf', 'old.pdf']);
    expect(service.getState().ui.selectedFileIds).toEqual(['new.pdf-1', 'old.pdf-1']);
  });

  it('an open file is marked Active, cannot be selected, and "Close File" closes it but keeps it listed', async () => {
    const [stored] = await storeChain('open.pdf');
    await storeChain('other.pdf');
    const harness = await openManager();
    await act(() => harness.service().addQuorvaneFileStubs([stored!]));
    await waitFor(() => expect(within(rowNamed('open.pdf')).queryByText('Active')).toBeTruthy());
    const checkbox = within(rowNamed('open.pdf')).getByRole('checkbox') as HTMLInputElement;
    expect(checkbox.checked && checkbox.disabled).toBe(true);
    fireEvent.click(rowNamed('open.pdf'));
    expect(screen.getByTestId('file-manager-selected-count').textContent).toBe('0 selected');

    fireEvent.click(await menuItem(rowNamed('open.pdf'), 'Close File'));
    await waitFor(() => expect(harness.service().getAllFileIds()).toEqual([]));
    await waitFor(() => expect(within(rowNamed('open.pdf')).queryByText('Active')).toBeNull());
    expect(await storedNames()).toEqual(['open.pdf v1', 'other.pdf v1']);
  });

  it('shows the history of a chain, restores an old version, and deletes a row with what only it kept', async () => {
    await storeChain('a.pdf', 3);
    await storeChain('b.pdf');
    const harness = await openManager();
    await waitFor(() => expect(rows()).toHaveLength(2));

    fireEvent.click(await menuItem(rowNamed('a.pdf'), 'Show History'));
    const history = await screen.findByTestId('file-manager-history');
    expect(within(history).getByText('File History (2)')).toBeTruthy();
    const historyRows = within(history).getAllByTestId('file-manager-history-row');
    expect(historyRows.map((row) => within(row).getByText(/^v\d$/).textContent)).toEqual(['v2', 'v1']);

    fireEvent.click(await menuItem(historyRows[1]!, 'Restore'));
    await waitFor(() => expect(harness.service().getAllFileIds()).toEqual(['a.pdf-1']));
    await waitFor(() => expect(rows()).toHaveLength(3));

    const v3 = rows().find((r) => within(r).queryByText('v3'))!;
    fireEvent.click(await menuItem(v3, 'Delete'));
    await waitFor(() => expect(rows()).toHaveLength(2));
    // v3 went with v2, which only led to it; the restored v1 and b stay.
    expect(await storedNames()).toEqual(['a.pdf v1', 'b.pdf v1']);
  });

  it('opens files from the native dialog with their paths; a cancelled dialog opens nothing else', async () => {
    bridge.handle('plugin:fs|read_file', () => new TextEncoder().encode('%PDF-1.4 disk'));
    bridge.handle('plugin:dialog|open', () => null);
    const harness = await openManager();
    const input = screen.getByTestId('file-manager-input') as HTMLInputElement;
    const inputClicks = vi.spyOn(input, 'click');
    fireEvent.click(await screen.findByTestId('file-manager-open-files'));
    await waitFor(() => expect(bridge.callsOf('plugin:dialog|open')).toHaveLength(1));
    expect(inputClicks).not.toHaveBeenCalled();
    expect(screen.getByTestId('file-manager')).toBeTruthy();

    bridge.handle('plugin:dialog|open', () => ['/home/u/REPORT.PDF']);
    fireEvent.click(screen.getByTestId('file-manager-open-files'));
    await waitFor(() => expect(harness.service().getQuorvaneFileStubs()).toHaveLength(1));
    const opened = harness.service().getQuorvaneFileStubs()[0]!;
    expect([opened.name, opened.type, opened.localFilePath]).toEqual(['REPORT.PDF', 'application/pdf', '/home/u/REPORT.PDF']);
    await waitFor(() => expect(screen.queryByTestId('file-manager')).toBeNull());
  });

  it('shows hostile names as text', async () => {
    const hostile = `<img src=x onerror=alert(1)>\u202e../..\\${'x'.repeat(500)}.pdf`;
    await storeChain(hostile);
    await openManager();
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(within(rows()[0]!).getByTestId('file-manager-name').textContent).toBe(hostile);
    expect(document.querySelector('img[src="x"]')).toBeNull();
  });
});
