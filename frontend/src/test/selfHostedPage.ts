// The whole web UI (entry script, providers, routes, in strict mode) for a
// user of a self-hosted server, answered through the fake shell's HTTP
// facility. A test file mocks 'react-dom/client' with `trackRoots`, so that
// each test's page goes away with the test:
//
//   vi.mock('react-dom/client', async (original) => trackRoots(await original()));

import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { installFakeBridge, type FakeBridge, type FakeHttpAnswer, type FakeHttpRequest } from './fakeBridge.ts';
import { servePublic } from './pageFiles.ts';
import { installKeyring, type FakeKeyring } from './signinFakes.ts';

export const SERVER = 'https://pdf.example.test';
export const APP_CONFIG = { enableLogin: true, dependenciesReady: true };
export const INDEX_HTML = '<!doctype html><html><body><div id="root"></div></body></html>';

export type Route = (request: FakeHttpRequest) => FakeHttpAnswer | undefined;
export type Routes = Record<string, Route | FakeHttpAnswer>;

const roots: { unmount(): void }[] = [];

/** The entry script's `createRoot`, with every root it makes kept for the test's end. */
export function trackRoots<T extends { createRoot: (...args: never[]) => { unmount(): void } }>(actual: T): T {
  return {
    ...actual,
    createRoot: (...args: Parameters<T['createRoot']>) => {
      const root = actual.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
}

export const text = (body: Uint8Array) => new TextDecoder().decode(body);

export class SelfHostedPage {
  bridge!: FakeBridge;
  keyring!: FakeKeyring;
  /** Every request of the HTTP facility since the page started. */
  requests: FakeHttpRequest[] = [];

  /** The shell of a provisioned user whose first launch is behind them (for beforeEach). */
  setUp(): void {
    this.bridge = installFakeBridge();
    this.keyring = installKeyring(this.bridge);
    // The page's own origin: the app scheme answers the entry page for unknown paths.
    this.bridge.onPage(async (url) =>
      url.includes('/locales/') ? servePublic(new URL(url, 'app://localhost').pathname) : new Response(INDEX_HTML, { status: 200 }),
    );
    this.bridge.handle('is_first_launch', () => false);
    this.bridge.handle('get_connection_config', () => ({ mode: 'selfhosted', server_config: { url: SERVER }, lock_connection_mode: true }));
    this.bridge.handle('get_device_id', () => 'dev-1');
    this.bridge.handle('pop_opened_files', () => []);
    this.bridge.handle('is_default_pdf_handler', () => true);
    for (const level of ['log', 'warn', 'error', 'debug', 'info'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  }

  /** Unmounts the page and forgets its address and storage (for afterEach). */
  async tearDown(): Promise<void> {
    localStorage.clear();
    sessionStorage.clear();
    await act(async () => {
      for (const root of roots.splice(0)) root.unmount();
    });
    document.body.innerHTML = '';
    window.history.replaceState(null, '', '/');
  }

  /** Answers the server's requests by "METHOD /path" (query ignored); the configuration by default, else 404. */
  serve(routes: Routes): void {
    this.requests = this.bridge.http((request) => {
      const path = request.url.startsWith(SERVER) ? request.url.slice(SERVER.length).split('?')[0]! : request.url;
      const route = routes[`${request.method} ${path}`];
      const answer = typeof route === 'function' ? route(request) : route;
      if (answer) return answer;
      if (path === '/api/v1/config/app-config') return { status: 200, body: APP_CONFIG };
      return { status: 404, body: { error: 'not found' } };
    });
  }

  /** Loads the entry script afresh at `path`. */
  async start(path: string, routes: Routes = {}): Promise<void> {
    window.history.replaceState(null, '', path);
    document.body.innerHTML = '<div id="root"></div>';
    this.serve(routes);
    vi.resetModules();
    await act(async () => {
      await import('../app/main.tsx');
    });
  }
}
