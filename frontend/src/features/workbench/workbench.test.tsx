import { act, cleanup, configure, fireEvent, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// How many times the viewer is said to be on screen (or next to show a file), less those taken back.
const viewerShown = vi.hoisted(() => ({ count: 0 }));
vi.mock('../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  viewerMoved: () => undefined,
  whenViewerStill: async () => undefined,
  showViewer: () => {
    viewerShown.count += 1;
    let hidden = false;
    return () => {
      if (!hidden) viewerShown.count -= 1;
      hidden = true;
    };
  },
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:image/png;base64,AA==', pageCount: 2, pageRotations: [0, 0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 2, isEncrypted: false, isCorrupted: false }) },
  formatFileSize: (bytes: number) => `${bytes} B`,
  useThumbnailGeneration: () => ({ getThumbnailFromCache: () => null, requestThumbnail: async () => null }),
  // The viewer's engine stays loading: these tests are about the frame around it.
  pdfiumWasmUrl: () => 'app://localhost/pdfium/pdfium.wasm',
  usePdfiumEngine: () => ({ engine: null, isLoading: true, error: null }),
  readDocumentBytes: async () => new ArrayBuffer(0),
  preparedEngineOpens: () => false,
  dropOpenedAhead: () => undefined,
  openOnPreparedEngine: () => false,
  keepDocumentBytes: () => undefined,
  preparePdfiumEngine: () => undefined,
  releasePreparedPdfiumEngine: () => undefined,
}));
vi.mock('../files/storage/index.ts', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  fileStorage: { getLeafQuorvaneFileStubs: async () => [] },
}));

import type { Localisation } from '../../lib/i18n/i18n.ts';
import { renderWithToolkit, testLocalisation } from '../../test/render.tsx';
import { AppConfigProvider } from '../backend/index.ts';
import { FileContextProvider, useFileActions, type FileContextService } from '../files/index.ts';
import {
  MainScreen,
  useNavigationActions,
  useNavigationState,
  useRightRail,
  useRightRailButtons,
  useWorkbenchViewHandlers,
  type NavigationActions,
} from './index.ts';

// Limits on a fault, not speed expectations: the machine may be busy.
configure({ asyncUtilTimeout: 15000 });
vi.setConfig({ testTimeout: 60000 });

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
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

const pdf = (name: string) => new File([`%PDF-1.4 ${name}`], name, { type: 'application/pdf', lastModified: 7 });

interface Handles {
  files: FileContextService;
  nav: NavigationActions;
}

function renderMain(extra: React.ReactNode = null) {
  const handles = {} as Handles;
  function Grab() {
    const { actions } = useFileActions();
    const nav = useNavigationActions();
    useEffect(() => {
      handles.files = actions;
      handles.nav = nav;
    }, [actions, nav]);
    return null;
  }
  renderWithToolkit(
    <AppConfigProvider autoFetch={false} initialConfig={{ appNameNavbar: 'Acme PDF' }} get={async () => ({})}>
      <FileContextProvider storage={storage()} enablePersistence={false}>
        <MainScreen>
          <Grab />
          {extra}
        </MainScreen>
      </FileContextProvider>
    </AppConfigProvider>,
    localisation,
  );
  return handles;
}

const view = () => screen.getByTestId('workbench').getAttribute('data-view');

describe('the workbench contracts outside their providers', () => {
  it.each([
    [() => useNavigationState(), 'useNavigationState must be used within NavigationProvider'],
    [() => useNavigationActions(), 'useNavigationActions must be used within NavigationProvider'],
    [() => useRightRail(), 'useRightRail must be used within RightRailProvider'],
  ])('%#: %s', (hook, message) => {
    function Outside() {
      hook();
      return null;
    }
    expect(() => renderWithToolkit(<Outside />, localisation)).toThrow(message);
  });
});

describe('the main screen', () => {
  it('shows the landing screen with the upload button and footer, and the application name as title', async () => {
    renderMain();
    expect(view()).toBe('landing');
    expect(screen.getByRole('button', { name: 'Upload from computer' })).toBeTruthy();
    expect(screen.getByText('Drop files here or click the open button')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Privacy Policy' })).toBeTruthy();
    expect(screen.queryByTestId('view-switch')).toBeNull();
    await waitFor(() => expect(document.title).toBe('Acme PDF'));
  });

  it('opens one file in the viewer, several in the file editor, and a further one in the viewer shows it', async () => {
    const one = renderMain();
    await act(() => one.files.addFiles([pdf('one.pdf')]));
    await waitFor(() => expect(view()).toBe('viewer'));
    expect(screen.getByTestId('view-switch-viewer-label').textContent).toBe('one.pdf');
    await act(() => one.files.addFiles([pdf('two.pdf'), pdf('three.pdf')]));
    await waitFor(() => expect(screen.getByTestId('view-switch-viewer-label').textContent).toBe('three.pdf'));
    expect(view()).toBe('viewer');
  });

  it('opens two files into an empty workbench in the file editor', async () => {
    const handles = renderMain();
    await act(() => handles.files.addFiles([pdf('a.pdf'), pdf('b.pdf')]));
    await waitFor(() => expect(view()).toBe('fileEditor'));
  });

  it('says the viewer is next to show a file on the landing screen and while it is on screen, not in another view', async () => {
    const handles = renderMain();
    expect(view()).toBe('landing');
    expect(viewerShown.count).toBe(1);
    await act(() => handles.files.addFiles([pdf('a.pdf'), pdf('b.pdf')]));
    await waitFor(() => expect(view()).toBe('fileEditor'));
    expect(viewerShown.count).toBe(0);
    act(() => handles.nav.setWorkbench('viewer'));
    await waitFor(() => expect(view()).toBe('viewer'));
    expect(viewerShown.count).toBe(1);
    cleanup();
    expect(viewerShown.count).toBe(0);
  });
});

describe('the unsaved-changes guard in the workbench', () => {
  /** A page editor stand-in with unsaved edits, apply and export handlers. */
  function Edits({ apply }: { apply: () => Promise<boolean> }) {
    const { setHasUnsavedChanges } = useNavigationActions();
    const { workbench } = useNavigationState();
    useWorkbenchViewHandlers(workbench === 'pageEditor' ? { apply, export: async () => false, discard: () => {} } : {});
    useEffect(() => {
      if (workbench === 'pageEditor') setHasUnsavedChanges(true);
    }, [workbench, setHasUnsavedChanges]);
    return null;
  }

  async function inPageEditor(apply = vi.fn(async () => false)) {
    const handles = renderMain(<Edits apply={apply} />);
    await act(() => handles.files.addFiles([pdf('a.pdf'), pdf('b.pdf')]));
    await waitFor(() => expect(view()).toBe('fileEditor'));
    act(() => handles.nav.setWorkbench('pageEditor'));
    expect(view()).toBe('pageEditor');
    return { handles, apply };
  }

  const chooseFileEditor = async () => {
    fireEvent.click(screen.getByRole('button', { name: 'File Editor' }));
    await screen.findByText('Unsaved Changes');
  };

  it('asks before leaving; Keep Working stays, Discard & Leave goes and clears the flag', async () => {
    await inPageEditor();
    await chooseFileEditor();
    expect(screen.getByText('You have unsaved changes to your PDF.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save & Leave' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Export & Continue' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Keep Working' }));
    await waitFor(() => expect(screen.queryByText('Unsaved Changes')).toBeNull());
    expect(view()).toBe('pageEditor');

    await chooseFileEditor();
    fireEvent.click(screen.getByRole('button', { name: 'Discard & Leave' }));
    await waitFor(() => expect(view()).toBe('fileEditor'));
  });

  it('a failed Save & Leave keeps the page editor; leaving the file editor never asks', async () => {
    const { handles, apply } = await inPageEditor();
    await chooseFileEditor();
    fireEvent.click(screen.getByRole('button', { name: 'Save & Leave' }));
    await waitFor(() => expect(apply).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(screen.queryByText('Unsaved Changes')).toBeNull());
    expect(view()).toBe('pageEditor');

    act(() => handles.nav.setToolAndWorkbench(null, 'fileEditor'));
    await act(() => handles.nav.chooseInWarning('discard'));
    expect(view()).toBe('fileEditor');
    act(() => handles.nav.setHasUnsavedChanges(true));
    act(() => handles.nav.setWorkbench('viewer'));
    expect(view()).toBe('viewer');
  });
});

describe('the right rail', () => {
  function Buttons({ label }: { label: string }) {
    useRightRailButtons([
      { id: 'b-second', icon: 'B', tooltip: 'Second', order: 20, onClick: () => {} },
      { id: 'a-first', icon: 'A', tooltip: label, order: 10, onClick: () => {} },
      { id: 'c-middle', icon: 'C', tooltip: 'Middle', section: 'middle' },
    ]);
    return null;
  }

  it('draws a view’s buttons by section and order before the fixed group and the status dot', async () => {
    renderMain(<Buttons label="First" />);
    const ids = () => Array.from(document.querySelectorAll('[data-rail-id]'), (element) => element.getAttribute('data-rail-id'));
    await waitFor(() => expect(ids()).toEqual(['a-first', 'b-second', 'c-middle']));
    expect(screen.getByRole('button', { name: 'First' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Toggle Theme' })).toBeTruthy();
    // With no files the workbench is the viewer: "Save", enabled.
    expect((screen.getByTestId('rail-save') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId('backend-status-dot')).toBeTruthy();
  });

  it('with no files the save button is disabled outside the viewer', async () => {
    const handles = renderMain();
    act(() => handles.nav.setWorkbench('fileEditor'));
    const save = screen.getByTestId('rail-save') as HTMLButtonElement;
    expect(save.getAttribute('aria-label')).toBe('Save All');
    expect(save.disabled).toBe(true);
  });
});
