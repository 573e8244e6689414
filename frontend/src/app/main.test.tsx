import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge.ts';
import { servePublic } from '../test/pageFiles.ts';

// Loads the entry script afresh, as the page does, with fresh services.
async function loadEntry(): Promise<void> {
  vi.resetModules();
  await act(async () => {
    await import('./main.tsx');
  });
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.onPage(servePublic);
  for (const level of ['log', 'warn', 'debug', 'info'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  document.body.innerHTML = '';
});

describe('start-up', () => {
  it('on a first launch sets up hosted mode, starts the local server and fetches the configuration once it is healthy', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    let mode = { mode: 'saas', server_config: null, lock_connection_mode: false };
    bridge.handle('is_first_launch', () => true);
    bridge.handle('get_connection_config', () => mode);
    bridge.handle('set_connection_mode', (args) => {
      mode = { mode: String(args.mode), server_config: null, lock_connection_mode: false };
      return null;
    });
    let port: number | null = null;
    bridge.handle('start_backend', () => {
      setTimeout(() => (port = 8765), 50);
      return 'Backend starting';
    });
    bridge.handle('get_backend_port', () => port);
    const requests = bridge.http(() => ({ status: 200, body: { dependenciesReady: true, languages: ['en-GB', 'de-DE'] } }));

    await loadEntry();

    const frame = await screen.findByTestId('app-frame');
    expect(frame.textContent).toContain('TevkPDF');
    expect(bridge.callsOf('set_connection_mode').map((call) => call.args)).toEqual([{ mode: 'saas', serverConfig: null }]);
    await waitFor(() => expect(screen.getByRole('status').getAttribute('data-status')).toBe('healthy'));
    expect(screen.getByRole('status').getAttribute('aria-label')).toBe('Backend Online');
    expect(bridge.callsOf('start_backend')).toHaveLength(1);
    // Health checks, then the configuration fetched through the same facility
    // (and the tool catalogue's table of endpoints once the server is up).
    // The device registration goes to the hosted service on its own.
    const local = () => requests.filter((request) => request.url.startsWith('http://localhost:8765/'));
    // The legal footer's information goes there too when the port is known by the time it mounts.
    const ownPaths = ['app-config', 'endpoints-availability'].map((path) => `http://localhost:8765/api/v1/config/${path}`);
    ownPaths.push('http://localhost:8765/api/v1/ui-data/footer-info');
    await waitFor(() => expect(local().filter((request) => request.url === ownPaths[0]).length).toBeGreaterThanOrEqual(2));
    expect(local().map((request) => request.url).filter((url) => !ownPaths.includes(url))).toEqual([]);
    await waitFor(() => expect(requests.some((request) => request.url.endsWith('/client/device/register'))).toBe(true));
  });

  it('stops when the page has no #root', async () => {
    await expect(loadEntry()).rejects.toThrow('Root container missing in index.html');
  });
});
