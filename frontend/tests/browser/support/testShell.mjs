// A stand-in for the desktop shell around the page: the page gets the same
// bridge object the shell installs, its "ipc://localhost/<command>" calls are
// carried to node, where a table of commands answers them in the shell's wire
// format (JSON or raw bytes in, JSON or bytes out, failures as status 400 with
// the message). The HTTP facility's commands are carried out as real HTTP:
// loopback addresses as they are, every other address on the hosted-service
// double when one is given, and nothing ever leaves the machine.

import http from 'node:http';
import https from 'node:https';

const KEY = 'browser-test-launch-key';
const CHUNK = 64 * 1024;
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

/** Thrown by a command handler to fail the command with this message. */
export class CommandFailure extends Error {}

export class TestShell {
  /**
   * `backendPort`: what get_backend_port answers (a function may answer null
   * for a while). `firstLaunch`: what is_first_launch answers. `hostedUrl`:
   * the hosted-service double that stands for every non-loopback address.
   */
  constructor({ backendPort = null, firstLaunch = true, hostedUrl = null } = {}) {
    this.hostedUrl = hostedUrl;
    this.calls = [];
    /** Every request of the HTTP facility, with its answer once it came. */
    this.httpExchanges = [];
    this.connection = { mode: 'saas', server_config: null, lock_connection_mode: false };
    this.handlers = new Map();
    this.nextId = 1;
    this.openRequests = new Map();
    this.bodies = new Map();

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
      'plugin:event|listen': () => this.nextId++,
      'plugin:event|unlisten': none,
      'plugin:http|fetch': (args, bytes) => this.httpOpen(args, bytes),
      'plugin:http|fetch_send': (args) => this.httpSend(args.rid),
      'plugin:http|fetch_read_body': (args) => this.httpReadBody(args.rid),
      'plugin:http|fetch_cancel': (args) => this.httpCancel(args.rid),
      'plugin:http|fetch_cancel_body': (args) => void this.bodies.delete(args.rid),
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
    for (const [name, handler] of Object.entries(table)) this.handlers.set(name, handler);
  }

  /** Replaces the answer of one command. */
  handle(command, handler) {
    this.handlers.set(command, handler);
  }

  callsOf(command) {
    return this.calls.filter((call) => call.command === command);
  }

  /** Installs the bridge into every document the page loads from now on. */
  async attach(page) {
    this.page = page;
    await page.exposeFunction('__qpdfTestShell', (message) => this.answer(message));
    await page.addInitScript(installPageBridge, { key: KEY });
  }

  /** Sends a shell event to the page. */
  emit(event, payload = null) {
    return this.page.evaluate(([e, p]) => window.__qpdfTestEmit(e, p), [event, payload]);
  }

  async answer({ command, headers, body }) {
    const reply = (status, data, contentType = 'text/plain; charset=utf-8') => ({
      status,
      contentType,
      body: Buffer.from(data).toString('base64'),
    });
    if (headers['x-qpdf-key'] !== KEY) return reply(403, 'Invalid key');
    const bytes = Buffer.from(body, 'base64');
    let args;
    let raw = null;
    try {
      if ((headers['content-type'] ?? '').startsWith('application/octet-stream')) {
        args = JSON.parse(decodeURIComponent(headers['x-qpdf-args'] ?? '%7B%7D'));
        raw = bytes;
      } else {
        args = bytes.length === 0 ? {} : JSON.parse(bytes.toString('utf8'));
      }
    } catch (error) {
      return reply(400, `Invalid arguments: ${error.message}`);
    }
    this.calls.push({ command, args, bytes: raw, at: Date.now() });
    const handler = this.handlers.get(command);
    if (!handler) return reply(400, `Command ${command} not found`);
    try {
      const result = await handler(args, raw);
      if (Buffer.isBuffer(result) || result instanceof Uint8Array) {
        return reply(200, result, 'application/octet-stream');
      }
      return reply(200, JSON.stringify(result ?? null), 'application/json');
    } catch (error) {
      return reply(400, error instanceof Error ? error.message : String(error));
    }
  }

  httpOpen({ clientConfig }, raw) {
    const body = raw ?? Buffer.from(clientConfig.data ?? []);
    const exchange = {
      method: clientConfig.method,
      url: clientConfig.url,
      headers: Object.fromEntries(clientConfig.headers ?? []),
      connectTimeout: clientConfig.connectTimeout ?? null,
      body,
      sentAt: null,
      answeredAt: null,
      status: null,
      answer: null,
    };
    this.httpExchanges.push(exchange);
    const rid = this.nextId++;
    this.openRequests.set(rid, { exchange, request: null });
    return rid;
  }

  httpSend(rid) {
    const open = this.openRequests.get(rid);
    if (!open) throw new CommandFailure('unknown request id');
    const { exchange } = open;
    const target = reachableUrl(exchange.url, this.hostedUrl);
    if (!target) throw new CommandFailure(`error sending request for url (${exchange.url}): no network in the tests`);
    const client = target.protocol === 'https:' ? https : http;
    return new Promise((resolve, reject) => {
      exchange.sentAt = Date.now();
      const headers = { ...exchange.headers, host: target.host };
      const request = client.request(target, { method: exchange.method, headers }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('error', (error) => reject(new CommandFailure(error.message)));
        response.on('end', () => {
          this.openRequests.delete(rid);
          const data = Buffer.concat(chunks);
          exchange.status = response.statusCode;
          exchange.answer = data.toString('utf8');
          exchange.answeredAt = Date.now();
          const bodyRid = this.nextId++;
          this.bodies.set(bodyRid, { data, offset: 0 });
          const pairs = [];
          for (let i = 0; i < response.rawHeaders.length; i += 2) pairs.push([response.rawHeaders[i], response.rawHeaders[i + 1]]);
          resolve({ status: response.statusCode, statusText: response.statusMessage ?? '', url: exchange.url, headers: pairs, rid: bodyRid });
        });
      });
      if (exchange.connectTimeout) {
        request.setTimeout(exchange.connectTimeout, () => request.destroy(new Error('connection timed out')));
      }
      request.on('error', (error) => reject(new CommandFailure(error.message)));
      open.request = request;
      request.end(exchange.body.length > 0 ? exchange.body : undefined);
    });
  }

  httpReadBody(rid) {
    const body = this.bodies.get(rid);
    if (!body) throw new CommandFailure('unknown body id');
    const chunk = body.data.subarray(body.offset, body.offset + CHUNK);
    body.offset += chunk.length;
    const ended = body.offset >= body.data.length;
    if (ended) this.bodies.delete(rid);
    return Buffer.concat([chunk, Buffer.from([ended ? 1 : 0])]);
  }

  httpCancel(rid) {
    const open = this.openRequests.get(rid);
    this.openRequests.delete(rid);
    open?.request?.destroy(new Error('Request cancelled'));
    return null;
  }
}
