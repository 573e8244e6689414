// A double of the edition's hosted service on node's own http module. Routes
// are plain handlers in a table keyed "METHOD /path"; route groups live in
// routes/*.mjs and are added with `addRoutes`. Every request is recorded, and
// a test can script the next answers of any route (service errors, HTTP
// failures, delays) in-process with `script(...)` or, when the double runs as
// its own process, through the control endpoints under "/__double/".

import { createServer } from 'node:http';
import { deviceRoutes } from './routes/device.mjs';
import { staticRoutes } from './routes/static.mjs';

const CONTROL_PREFIX = '/__double/';
const MAX_BODY_BYTES = 64 * 1024 * 1024;

/** Writes one answer: {status = 200, headers, body (object → JSON, string, Buffer, null)}. */
function send(res, answer) {
  const status = answer.status ?? 200;
  const headers = { ...(answer.headers ?? {}) };
  let body = answer.body;
  if (body === undefined || body === null) {
    body = '';
  } else if (!Buffer.isBuffer(body) && typeof body !== 'string') {
    body = JSON.stringify(body);
    headers['Content-Type'] ??= 'application/json';
  }
  res.writeHead(status, { 'Access-Control-Allow-Origin': '*', ...headers });
  res.end(body);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error('request body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function parseJson(text) {
  try {
    return text === '' ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts the double. Options: port (0 picks a free one), host (default
 * 127.0.0.1). Answers {url, port, requests, script, addRoute, addRoutes,
 * reset, close}.
 */
export async function startHostedDouble({ port = 0, host = '127.0.0.1' } = {}) {
  const routes = new Map();
  /** Scripted answers per route key, consumed in order before the route's own handler. */
  const scripted = new Map();
  const requests = [];
  const state = { tokens: new Map() };

  function addRoute(method, path, handler) {
    routes.set(`${method.toUpperCase()} ${path}`, handler);
  }

  function addRoutes(group) {
    for (const [key, handler] of Object.entries(group)) {
      const [method, path] = key.split(' ');
      addRoute(method, path, handler);
    }
  }

  /**
   * The next `times` calls of `route` ("POST /client/device/register") get
   * `answer` ({status, headers, body, delayMs}; a bare object without those
   * members is taken as the JSON body with status 200).
   */
  function script(route, answer, times = 1) {
    const normalised =
      answer && ['status', 'headers', 'body', 'delayMs'].some((member) => member in answer) ? answer : { body: answer };
    const queue = scripted.get(route) ?? [];
    for (let i = 0; i < times; i++) queue.push(normalised);
    scripted.set(route, queue);
  }

  function reset() {
    scripted.clear();
    requests.length = 0;
    state.tokens.clear();
  }

  addRoutes(deviceRoutes);
  addRoutes(staticRoutes);

  async function control(req, res, path, body) {
    const json = parseJson(body.toString('utf8')) ?? {};
    if (req.method === 'GET' && path === 'requests') return send(res, { body: requests });
    if (req.method === 'POST' && path === 'script') {
      if (typeof json.route !== 'string') return send(res, { status: 400, body: { error: 'route missing' } });
      script(json.route, json.answer ?? {}, Number.isInteger(json.times) ? json.times : 1);
      return send(res, { body: { ok: true } });
    }
    if (req.method === 'POST' && path === 'reset') {
      reset();
      return send(res, { body: { ok: true } });
    }
    return send(res, { status: 404, body: { error: 'unknown control call' } });
  }

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://double.invalid');
      const body = await readBody(req);
      if (url.pathname.startsWith(CONTROL_PREFIX)) {
        return await control(req, res, url.pathname.slice(CONTROL_PREFIX.length), body);
      }
      if (req.method === 'OPTIONS') {
        return send(res, {
          status: 204,
          headers: {
            'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
            'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '*',
            'Access-Control-Max-Age': '600',
          },
        });
      }
      const text = body.toString('utf8');
      const record = {
        method: req.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: req.headers,
        body: text,
        json: parseJson(text),
      };
      requests.push(record);

      const key = `${req.method} ${url.pathname}`;
      const queue = scripted.get(key);
      if (queue && queue.length > 0) {
        const answer = queue.shift();
        if (answer.delayMs) await wait(answer.delayMs);
        return send(res, answer);
      }
      const handler = routes.get(key);
      if (!handler) return send(res, { status: 404, body: { code: 404, message: `no route ${key}` } });
      return send(res, await handler(record, state));
    } catch (error) {
      if (!res.headersSent) send(res, { status: 500, body: { code: 500, message: String(error?.message ?? error) } });
      else res.destroy();
    }
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const bound = server.address().port;
  const urlHost = host.includes(':') ? `[${host}]` : host;

  return {
    url: `http://${urlHost}:${bound}`,
    port: bound,
    requests,
    state,
    script,
    addRoute,
    addRoutes,
    reset,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections?.();
      }),
  };
}
