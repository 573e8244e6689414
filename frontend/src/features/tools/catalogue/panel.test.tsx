import { act, cleanup, configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
  generateThumbnailWithMetadata: async () => ({ thumbnail: 'data:image/png;base64,AA==', pageCount: 2, pageRotations: [0, 0], pageDimensions: [] }),
  FileAnalyzer: { quickPDFAnalysis: async () => ({ pageCount: 2, isEncrypted: false, isCorrupted: false }) },
  pdfWorkerManager: {},
  useThumbnailGeneration: () => ({ getThumbnailFromCache: () => null, requestThumbnail: async () => null }),
}));

const health = vi.hoisted(() => ({ healthy: true }));
vi.mock('../../backend/index.ts', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  useBackendHealth: () => ({ status: health.healthy ? 'healthy' : 'starting', isHealthy: health.healthy, message: null, error: null, checkHealth: async () => health.healthy }),
  backendService: { isBackendHealthy: () => health.healthy, checkBackendHealth: async () => health.healthy },
}));

const server = vi.hoisted(() => ({
  sent: [] as { url: string; fields: [string, string][] }[],
  table: {} as Record<string, unknown>,
}));
vi.mock('../../../lib/http/apiClient.ts', () => ({
  apiClient: {
    get: async (url: string) => {
      if (url.startsWith('/api/v1/config/endpoints-availability')) return { data: server.table, headers: {} };
      if (url.startsWith('/api/v1/config/endpoint-enabled')) return { data: true, headers: {} };
      if (url.startsWith('/api/v1/config/group-enabled')) return { data: true, headers: {} };
      throw new Error(`unexpected GET ${url}`);
    },
    postForm: async (url: string, form: FormData) => {
      server.sent.push({ url, fields: Array.from(form.entries(), ([k, v]) => [k, typeof v === 'string' ? v : `file:${(v as File).name}`]) });
      return { data: new Blob(['%PDF-1.7 result'], { type: 'application/pdf' }), headers: { 'content-type': 'application/pdf' } };
    },
  },
}));

import type { Localisation } from '../../../lib/i18n/i18n.ts';
import { renderWithToolkit, testLocalisation } from '../../../test/render.tsx';
import { AppConfigProvider } from '../../backend/index.ts';
import { FileContextProvider, useFileActions, type FileContextService } from '../../files/index.ts';
import { PreferencesProvider } from '../../settings/index.ts';
import { NavigationProvider, useNavigationState, type NavigationState } from '../../workbench/navigation/index.ts';
import { endpointAvailability } from '../runner/index.ts';
import { FAVOURITES_KEY, QuickAccessBar, ToolPanel, ToolWorkflowProvider } from './index.ts';

configure({ asyncUtilTimeout: 15000 });
vi.setConfig({ testTimeout: 60000 });

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
});
beforeEach(() => {
  server.sent.length = 0;
  server.table = {};
  health.healthy = true;
  endpointAvailability.clear();
  window.history.replaceState(null, '', '/');
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:result');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const memoryStore = () => ({
  storeQuorvaneFile: vi.fn(async () => {}),
  markFileAsProcessed: vi.fn(async () => true),
  markFileAsLeaf: vi.fn(async () => true),
  deleteQuorvaneFile: vi.fn(async () => {}),
  getAllQuorvaneFileStubs: vi.fn(async () => []),
  getQuorvaneFile: vi.fn(async () => null),
  clearAll: vi.fn(async () => {}),
});

const pdf = (name: string) => new File([`%PDF-1.7 ${name}`], name, { type: 'application/pdf', lastModified: 7 });

function renderPanel() {
  const handles = {} as { files: FileContextService; nav: NavigationState };
  function Grab() {
    const { actions } = useFileActions();
    const nav = useNavigationState();
    useEffect(() => {
      handles.files = actions;
      handles.nav = nav;
    });
    return null;
  }
  renderWithToolkit(
    <PreferencesProvider>
      <AppConfigProvider autoFetch={false} initialConfig={{}} get={async () => ({})}>
        <FileContextProvider storage={memoryStore()} enablePersistence={false}>
          <NavigationProvider>
            <ToolWorkflowProvider>
              <QuickAccessBar />
              <ToolPanel />
              <Grab />
              <input data-testid="elsewhere" />
            </ToolWorkflowProvider>
          </NavigationProvider>
        </FileContextProvider>
      </AppConfigProvider>
    </PreferencesProvider>,
    localisation,
  );
  return handles;
}

const toolButton = (id: string) => screen.getByTestId(`tool-button-${id}`);

describe('the tool picker', () => {
  it('lists the groups; a tool without a screen is a disabled "Coming soon:" button; stars follow the starring order', async () => {
    renderPanel();
    const ids = (group: string) => within(screen.getByTestId(`tool-group-${group}`)).getAllByRole('link').map((link) => link.getAttribute('data-testid'));
    expect(ids('recommended')).toEqual(['tool-button-merge', 'tool-button-compress', 'tool-button-multiTool']);
    expect(screen.getByTestId('tool-group-pageFormatting')).toBeTruthy();
    expect(screen.getByText('Page Formatting')).toBeTruthy();
    const watermark = toolButton('watermark');
    expect(watermark.getAttribute('data-disabled')).toBe('comingSoon');
    expect(watermark.tagName).toBe('DIV');
    fireEvent.click(screen.getByTestId('favourite-rotate'));
    fireEvent.click(screen.getByTestId('favourite-merge'));
    expect(localStorage.getItem(FAVOURITES_KEY)).toBe('["rotate","merge"]');
    expect(ids('favourites')).toEqual(['tool-button-rotate', 'tool-button-merge']);
    fireEvent.click(within(screen.getByTestId('tool-group-favourites')).getByTestId('favourite-rotate'));
    expect(localStorage.getItem(FAVOURITES_KEY)).toBe('["merge"]');
  });

  it('while the server starts, tools with endpoints wait; a disabled endpoint disables its tool', async () => {
    health.healthy = false;
    renderPanel();
    expect(toolButton('rotate').getAttribute('data-disabled')).toBe('backendNotReady');
    cleanup();
    health.healthy = true;
    server.table = { 'rotate-pdf': { enabled: false, reason: 'DEPENDENCY' } };
    renderPanel();
    await waitFor(() => expect(toolButton('rotate').getAttribute('data-disabled')).toBe('missingDependency'));
    expect(toolButton('crop').getAttribute('data-disabled')).toBeNull();
  });

  it('searches: "mereg" finds Merge; the result shows no stars', async () => {
    renderPanel();
    fireEvent.change(screen.getByTestId('tool-search'), { target: { value: 'mereg' } });
    const results = screen.getByTestId('tool-search-results');
    expect(within(results).getByTestId('tool-button-merge')).toBeTruthy();
    expect(within(results).queryByTestId('favourite-merge')).toBeNull();
  });
});

describe('choosing tools and URL paths', () => {
  it('opens a tool, writes its path, and follows the history back and forward', async () => {
    const handles = renderPanel();
    fireEvent.click(toolButton('reorganizePages'));
    await screen.findByTestId('tool-flow-reorganizePages');
    expect(window.location.pathname).toBe('/reorganize-pages');
    expect(handles.nav.selectedTool).toBe('reorganizePages');
    fireEvent.click(screen.getByTestId('quick-access-tools'));
    await screen.findByTestId('tool-picker');
    expect(window.location.pathname).toBe('/');
    await act(async () => {
      window.history.back();
      await new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
    });
    await screen.findByTestId('tool-flow-reorganizePages');
    await act(async () => {
      window.history.back();
      await new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
    });
    await screen.findByTestId('tool-picker');
    expect(handles.nav.selectedTool).toBeNull();
  });

  it('opens the tool of the start address once the server is ready', async () => {
    window.history.replaceState(null, '', '/stamp');
    renderPanel();
    await screen.findByTestId('tool-coming-soon');
    cleanup();
    window.history.replaceState(null, '', '/?tool=rotate&lang=de');
    renderPanel();
    await screen.findByTestId('tool-flow-rotate');
    // The chosen tool's own path replaces the parameter; other parameters stay.
    await waitFor(() => expect(window.location.pathname + window.location.search).toBe('/rotate?lang=de'));
  });
});

describe('Rotate in the panel', () => {
  it('turns with the buttons and the arrow keys (not while typing) and sends the normalised angle', async () => {
    const handles = renderPanel();
    await act(() => handles.files.addFiles([pdf('a.pdf')], { selectFiles: true }));
    fireEvent.click(toolButton('rotate'));
    await screen.findByTestId('rotate-preview');
    fireEvent.click(screen.getByRole('button', { name: 'Rotate Anticlockwise' }));
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    fireEvent.keyDown(screen.getByTestId('elsewhere'), { key: 'ArrowLeft' });
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    await waitFor(() => expect(screen.getByTestId('rotate-preview').firstElementChild?.getAttribute('style')).toContain('rotate(-270deg)'));
    const run = screen.getByTestId('execute-button');
    await waitFor(() => expect((run as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(run);
    await screen.findByTestId('review-step');
    expect(server.sent).toEqual([{ url: '/api/v1/general/rotate-pdf', fields: [['fileInput', 'file:a.pdf'], ['angle', '90']] }]);
    await waitFor(() => expect(handles.files.getQuorvaneFileStubs()[0]?.versionNumber).toBe(2));
    // A parameter change clears the results; the new version stays.
    fireEvent.click(screen.getByTestId('rotate-settings').querySelector('button')!);
    await waitFor(() => expect(screen.queryByTestId('review-step')).toBeNull());
    expect(handles.files.getQuorvaneFileStubs()[0]?.versionNumber).toBe(2);
  });
});

describe('Add Password in the panel', () => {
  it('sends the passwords and never writes them to the console, the records or the history', async () => {
    const lines: string[] = [];
    for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(args.map(String).join(' ')));
    }
    const handles = renderPanel();
    await act(() => handles.files.addFiles([pdf('secret.pdf')], { selectFiles: true }));
    fireEvent.click(toolButton('addPassword'));
    await screen.findByTestId('tool-flow-addPassword');
    fireEvent.change(screen.getByLabelText('User Password'), { target: { value: 'open-s3same' } });
    fireEvent.change(screen.getByLabelText('Owner Password'), { target: { value: 'owner-s3same' } });
    const run = screen.getByTestId('execute-button');
    await waitFor(() => expect((run as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(run);
    await screen.findByTestId('review-step');
    expect(Object.fromEntries(server.sent[0]!.fields)).toMatchObject({ password: 'open-s3same', ownerPassword: 'owner-s3same', keyLength: '128' });
    const stubs = JSON.stringify(handles.files.getQuorvaneFileStubs());
    const stored = JSON.stringify({ ...localStorage });
    for (const text of [lines.join('\n'), stubs, stored]) {
      expect(text).not.toContain('s3same');
    }
    expect(handles.files.getQuorvaneFileStubs()[0]?.toolHistory.map((op) => Object.keys(op))).toEqual([['toolId', 'timestamp']]);
  });
});
