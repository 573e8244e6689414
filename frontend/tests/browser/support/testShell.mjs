// A stand-in for the desktop shell around the page: the page gets the same
// bridge object the shell installs, and its "ipc://localhost/<command>" calls
// are carried to node, where the shared fake of the shell's side
// (tests/shell/fakeShell.mjs, which the unit tests use too) answers them in
// the shell's wire format from a table of commands. The HTTP facility's
// requests are carried out as real HTTP: loopback addresses as they are,
// every other address on the hosted-service double when one is given, and
// nothing ever leaves the machine.

import http from 'node:http';
import https from 'node:https';

import { CommandFailure, FakeShell } from '../../shell/fakeShell.mjs';

export { CommandFailure };

const KEY = 'browser-test-launch-key';
const LOOPBACK = new Set(['localhost', '127.0.0.1', '[::1]']);

export const isLoopback = (url) => LOOPBACK.has(new URL(url).hostname);

/**
 * Where a request to `url` goes: loopback addresses stay, any other one is
 * taken to the hosted-service double at `hostedUrl` with its path and query;
 * null when there is no double.
 */
export function reachableUrl(url, hostedUrl) {
  const target = new URL(url);
  if (isLoopback(url)) return target;
  if (!hostedUrl) return null;
  return new URL(target.pathname + target.search, hostedUrl);
}

// Runs in the page before its own scripts.
function installPageBridge({ key }) {
  const listeners = new Map();
  let nextId = 1;
  Object.defineProperty(window, '__QPDF_INTERNALS__', {
    value: Object.freeze({
      key,
      listen(event, handler) {
        const id = nextId++;
        listeners.set(id, { event, handler });
        return id;
      },
      unlisten(id) {
        listeners.delete(id);
      },
    }),
  });
  window.__qpdfTestEmit = (event, payload) => {
    for (const entry of Array.from(listeners.values())) {
      if (entry.event === event) entry.handler({ event, payload });
    }
  };
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const pageFetch = window.fetch.bind(window);
  const scheme = 'ipc://localhost/';
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.startsWith(scheme)) return pageFetch(input, init);
    if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
    const request = new Request('http://ipc.invalid/', {
      method: init?.method ?? 'POST',
      headers: init?.headers ?? {},
      body: init?.body ?? null,
    });
    const body = new Uint8Array(await request.arrayBuffer());
    const answer = await window.__qpdfTestShell({
      command: decodeURIComponent(url.slice(scheme.length)),
      headers: Object.fromEntries(request.headers),
      body: toBase64(body),
    });
    return new Response(fromBase64(answer.body), { status: answer.status, headers: { 'Content-Type': answer.contentType } });
  };
}

/** Carries out one request of the HTTP facility over real HTTP. */
function sendOverHttp(hostedUrl) {
  return (exchange, signal) => {
    const target = reachableUrl(exchange.url, hostedUrl);
    if (!target) throw new CommandFailure(`error sending request for url (${exchange.url}): no network in the tests`);
    const client = target.protocol === 'https:' ? https : http;
    return new Promise((resolve, reject) => {
      const headers = { ...exchange.headers, host: target.host };
      const request = client.request(target, { method: exchange.method, headers, signal }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('error', (error) => reject(new CommandFailure(error.message)));
        response.on('end', () => {
          const pairs = [];
          for (let i = 0; i < response.rawHeaders.length; i += 2) pairs.push([response.rawHeaders[i], response.rawHeaders[i + 1]]);
          resolve({ status: response.statusCode, statusText: response.statusMessage ?? '', headers: pairs, body: Buffer.concat(chunks) });
        });
      });
      if (exchange.connectTimeout) {
        request.setTimeout(exchange.connectTimeout, () => request.destroy(new Error('connection timed out')));
      }
      request.on('error', (error) => reject(new CommandFailure(error.message)));
      request.end(exchange.body.length > 0 ? exchange.body : undefined);
    });
  };
}

export class TestShell extends FakeShell {
  /**
   * `backendPort`: what get_backend_port answers (a function may answer null
   * for a while). `firstLaunch`: what is_first_launch answers. `hostedUrl`:
   * the hosted-service double that stands for every non-loopback address.
   */
  constructor({ backendPort = null, firstLaunch = true, hostedUrl = null } = {}) {
    super({ key: KEY });
    this.hostedUrl = hostedUrl;
    this.connection = { mode: 'saas', server_config: null, lock_connection_mode: false };
    /** Every request of the HTTP facility, with its answer once it came. */
    this.httpExchanges = this.http(sendOverHttp(hostedUrl));
    let nextEventId = 1;

    const port = typeof backendPort === 'function' ? backendPort : () => backendPort;
    const none = () => null;
    const table = {
      get_connection_config: () => this.connection,
      set_connection_mode: ({ mode, serverConfig }) => {
        this.connection = { ...this.connection, mode, server_config: serverConfig ?? null };
        return null;
      },
      is_first_launch: () => firstLaunch,
      reset_setup_completion: none,
      start_backend: () => 'Backend starting',
      get_backend_port: () => port(),
      get_device_id: () => 'browser-test-device',
      pop_opened_files: () => [],
      is_default_pdf_handler: () => true,
      'plugin:app|version': () => '0.0.0-test',
      'plugin:event|listen': () => nextEventId++,
      'plugin:event|unlisten': none,
    };
    for (const name of ['auth_token', 'refresh_token', 'user_info']) {
      table[`get_${name}`] = none;
      table[`save_${name}`] = none;
      table[`clear_${name}`] = none;
    }
    for (const name of ['task_log_append', 'task_log_open', 'task_log_delete', 'daily_log_append', 'daily_log_open']) {
      table[name] = none;
    }
    table.task_log_read = () => '';
    for (const [name, handler] of Object.entries(table)) this.handle(name, handler);
  }

  /** Installs the bridge into every document the page loads from now on. */
  async attach(page) {
    this.page = page;
    await page.exposeFunction('__qpdfTestShell', async ({ command, headers, body }) => {
      const answer = await this.answer({ command, headers, body: Buffer.from(body, 'base64') });
      return { status: answer.status, contentType: answer.contentType, body: Buffer.from(answer.body).toString('base64') };
    });
    await page.addInitScript(installPageBridge, { key: KEY });
  }

  /** Sends a shell event to the page. */
  emit(event, payload = null) {
    return this.page.evaluate(([e, p]) => window.__qpdfTestEmit(e, p), [event, payload]);
  }
}

/** A shell provisioned to the self-hosted `server`, with a keyring in memory (`shell.keyring`). */
export function provisionedShell(server, hostedUrl) {
  const shell = new TestShell({ firstLaunch: false, hostedUrl });
  shell.connection = { mode: 'selfhosted', server_config: { url: server.url }, lock_connection_mode: true };
  shell.keyring = { auth_token: null, refresh_token: null, user_info: null };
  for (const name of Object.keys(shell.keyring)) {
    shell.handle(`save_${name}`, (args) => {
      shell.keyring[name] = name === 'user_info' ? { username: args.username, email: args.email ?? null } : args.token;
      return null;
    });
    shell.handle(`get_${name}`, () => shell.keyring[name]);
    shell.handle(`clear_${name}`, () => {
      shell.keyring[name] = null;
      return null;
    });
  }
  return shell;
}
