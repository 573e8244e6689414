import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { zipSync, strToU8 } from 'fflate';
import { useEffect } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async (file: File) =>
    file.name.startsWith('locked')
      ? { thumbnail: 'data:image/png;base64,AA==', pageCount: 1, pageRotations: [0], pageDimensions: [], isEncrypted: true }
      : { thumbnail: 'data:image/png;base64,AA==', pageCount: 3, pageRotations: [0, 0, 0], pageDimensions: [] },
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 1, isEncrypted: false, isCorrupted: false }) },
}));

import type { Localisation } from '../../../lib/i18n/i18n.ts';
import type { ShellHttpClient } from '../../../lib/http/shellHttpClient.ts';
import { renderWithToolkit, testLocalisation } from '../../../test/render.tsx';
import type { FileContextService } from '../api/fileContextService.ts';
import { FileContextProvider, useFileActions, useFileState } from './FileContextProvider.tsx';
import { OpenFilesList } from './OpenFilesList.tsx';

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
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

function renderContext(post = vi.fn()) {
  let service!: FileContextService;
  function Grab() {
    const { actions } = useFileActions();
    useEffect(() => {
      service = actions;
    }, [actions]);
    return null;
  }
  renderWithToolkit(
    <FileContextProvider storage={storage()} unlockDeps={{ client: { post } as unknown as ShellHttpClient, processedFile: async () => undefined }}>
      <Grab />
      <OpenFilesList />
    </FileContextProvider>,
    localisation,
  );
  return { service: () => service, post };
}

const pdf = (name: string) => new File([`%PDF-1.4 ${name}`], name, { type: 'application/pdf', lastModified: 7 });

describe('the file context provider', () => {
  it('fails clearly outside the provider', () => {
    function Outside() {
      useFileState();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderWithToolkit(<Outside />, localisation)).toThrow('useFileState must be used within a FileContextProvider');
  });

  it('lists open files with version, pages and thumbnail; a file added twice opens once', async () => {
    const { service } = renderContext();
    await act(() => service().addFiles([pdf('a.pdf'), pdf('a.pdf')]));
    await waitFor(() => expect(screen.getByTestId('open-file-meta').textContent).toBe('v1 - 3 Pages'));
    expect(screen.getAllByTestId('open-file-name').map((e) => e.textContent)).toEqual(['a.pdf']);
    expect(screen.getByTestId('open-file-thumbnail').getAttribute('src')).toBe('data:image/png;base64,AA==');
  });

  it('asks before opening a large archive; "Cancel" opens the archive as one file', async () => {
    const { service } = renderContext();
    const entries = Object.fromEntries(Array.from({ length: 21 }, (_, i) => [`p${i}.pdf`, strToU8('%PDF-1.4')]));
    const zip = new File([zipSync(entries) as BlobPart], 'many.zip', { type: 'application/zip' });
    let added: Promise<unknown> = Promise.resolve();
    act(() => {
      added = service().addFiles([zip]);
    });
    expect(await screen.findByText('Large ZIP File')).toBeTruthy();
    expect(screen.getByText('This ZIP contains 21 files. Extract anyway?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(() => added);
    expect(service().getQuorvaneFileStubs().map((s) => s.name)).toEqual(['many.zip']);
  });

  it('prompts for an encrypted file; Enter submits; skip keeps the lock button, which asks again', async () => {
    const post = vi.fn(async () => Promise.reject(new Error('Unable to connect')));
    const { service } = renderContext(post);
    await act(() => service().addFiles([pdf('locked.pdf')]));
    expect(await screen.findByText('Remove password to continue')).toBeTruthy();
    expect(screen.getByText('This PDF is password protected. Enter the password so you can continue working with it.')).toBeTruthy();
    const unlock = screen.getByRole('button', { name: 'Unlock & Continue' });
    expect(unlock.hasAttribute('disabled')).toBe(true);
    const field = screen.getByLabelText('PDF password') as HTMLInputElement;
    expect([field.type, field.autocomplete, field.placeholder]).toEqual(['password', 'off', 'Enter the PDF password']);
    fireEvent.change(field, { target: { value: 'pw' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Unable to connect');
    expect(post).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }));
    await waitFor(() => expect(screen.queryByText('Remove password to continue')).toBeNull());
    fireEvent.click(screen.getByTestId('unlock-button'));
    expect(await screen.findByText('Remove password to continue')).toBeTruthy();
    // The password typed before is gone.
    expect((screen.getByLabelText('PDF password') as HTMLInputElement).value).toBe('');
    // Closed again before the file's page goes: a dialog's transition timer
    // must not outlive the test environment.
    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }));
    await waitFor(() => expect(screen.queryByText('Remove password to continue')).toBeNull());
  });
});
