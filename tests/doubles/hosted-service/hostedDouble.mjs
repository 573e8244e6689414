// A double of the edition's hosted service on node's own http module. Routes
// are plain handlers in a table keyed "METHOD /path" (a ":name" segment
// matches any one segment); route groups live in routes/*.mjs and are added
// with `addRoutes`. Every request is recorded, and a test can script the next
// answers of any route (service errors, HTTP failures, delays) in-process
// with `script(...)` or, when the double runs as its own process, through the
// control endpoints under "/__double/".
//
// The same module runs the double of a self-hosted document server's
// sign-in (`kind: 'selfHosted'`), an instance of its own.

import { createServer } from 'node:http';
import { analyticsControls, analyticsRoutes, analyticsState } from './routes/analytics.mjs';
import { deviceRoutes } from './routes/device.mjs';
import { hostedAuthRoutes, hostedAuthState, issueRefreshToken } from './routes/hostedAuth.mjs';
import {
  addUser,
  invite,
  issueToken,
  refusedBearer,
  scannerSession,
  selfHostedControls,
  selfHostedRoutes,
  selfHostedState,
} from './routes/selfHosted.mjs';
import { staticRoutes } from './routes/static.mjs';

const CONTROL_PREFIX = '/__double/';
const MAX_BODY_BYTES = 64 * 1024 * 1024;

/** The cross-origin headers for a request from `origin`: credentials only for the listed origins. */
function corsHeaders(origin, allowed) {
  if (origin && allowed.has(origin)) {
    return { 'Access-Control-Allow-Origin': origin, 'Access-Control-Allow-Credentials': 'true', Vary: 'Origin' };
  }
  return { 'Access-Control-Allow-Origin': '*' };
}

/** Writes one answer: {status = 200, headers, body (object → JSON, string, Buffer, null)}. */
function send(res, answer, cors = { 'Access-Control-Allow-Origin': '*' }) {
  const status = answer.status ?? 200;
  const headers = { ...(answer.headers ?? {}) };
  let body = answer.body;
  if (body === undefined || body === null) {
    body = '';
  } else if (!Buffer.isBuffer(body) && typeof body !== 'string') {
    body = JSON.stringify(body);
    headers['Content-Type'] ??= 'application/json';
  }
  res.writeHead(status, { ...cors, ...headers });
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

/** The route whose key matches: exact first, then the first pattern; with its parameters. */
function findRoute(routes, method, path) {
  const exact = `${method} ${path}`;
  if (routes.has(exact)) return { key: exact, handler: routes.get(exact), params: {} };
  const segments = path.split('/');
  for (const [key, handler] of routes) {
    const [routeMethod, routePath] = key.split(' ');
    if (routeMethod !== method || !routePath.includes('/:')) continue;
    const pattern = routePath.split('/');
    if (pattern.length !== segments.length) continue;
    const params = {};
    const matches = pattern.every((part, i) => {
      if (!part.startsWith(':')) return part === segments[i];
      if (segments[i] === '') return false;
      try {
        params[part.slice(1)] = decodeURIComponent(segments[i]);
      } catch {
        return false;
      }
      return true;
    });
    if (matches) return { key, handler, params };
  }
  return { key: exact, handler: undefined, params: {} };
}

/**
 * Starts the double. Options: port (0 picks a free one), host (default
 * 127.0.0.1), kind ('hosted', the default: the hosted service and its
 * authentication service; 'selfHosted': a self-hosted server's sign-in),
 * corsOrigins (origins allowed to send credentials; default app://localhost).
 * Answers {url, port, requests, script, addRoute, addRoutes, reset, close}
 * and, by kind, `hostedAuth` or `selfHosted` with that group's state and
 * helpers.
 */
export async function startHostedDouble({ port = 0, host = '127.0.0.1', kind = 'hosted', corsOrigins = ['app://localhost'] } = {}) {
  const routes = new Map();
  /** Scripted answers per route key, consumed in order before the route's own handler. */
  const scripted = new Map();
  const requests = [];
  const state = { tokens: new Map() };
  const allowedOrigins = new Set(corsOrigins);
  let groupControls = {};
  let selfHosted = null;
  let hostedAuth = null;
  let analytics = null;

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

  function installGroups() {
    if (kind === 'selfHosted') {
      selfHosted = { state: selfHostedState() };
      Object.assign(selfHosted, {
        addUser: (user) => addUser(selfHosted.state, user),
        invite: (options) => invite(selfHosted.state, options),
        issueToken: (username) => issueToken(selfHosted.state, username),
        scannerSession: (options) => scannerSession(selfHosted.state, options),
      });
      addRoutes(selfHostedRoutes(selfHosted.state));
      groupControls = selfHostedControls(selfHosted.state);
      selfHosted.configure = (settings) => groupControls['POST settings'](settings).body.settings;
      selfHosted.expireTokens = () => void groupControls['POST expire-tokens']();
      selfHosted.revokeTokens = () => void groupControls['POST revoke-tokens']();
    } else {
      hostedAuth = { state: hostedAuthState() };
      hostedAuth.issueRefreshToken = (subject) => issueRefreshToken(hostedAuth.state, subject);
      addRoutes(deviceRoutes);
      addRoutes(staticRoutes);
      addRoutes(hostedAuthRoutes(hostedAuth.state));
      analytics = { state: analyticsState() };
      addRoutes(analyticsRoutes(analytics.state));
      groupControls = analyticsControls(analytics.state);
    }
  }

  function reset() {
    scripted.clear();
    requests.length = 0;
    state.tokens.clear();
    installGroups();
    double.selfHosted = selfHosted;
    double.hostedAuth = hostedAuth;
    double.analytics = analytics;
  }

  installGroups();

  async function control(req, res, path, body) {
    const json = parseJson(body.toString('utf8')) ?? {};
    const groupControl = groupControls[`${req.method} ${path}`];
    if (groupControl) {
      try {
        return send(res, groupControl(json));
      } catch (error) {
        return send(res, { status: 400, body: { error: String(error?.message ?? error) } });
      }
    }
    if (req.method === 'POST' && path === 'cors') {
      if (typeof json.origin !== 'string') return send(res, { status: 400, body: { error: 'origin missing' } });
      allowedOrigins.add(json.origin);
      return send(res, { body: { ok: true } });
    }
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
    const cors = corsHeaders(req.headers.origin, allowedOrigins);
    try {
      const url = new URL(req.url ?? '/', 'http://double.invalid');
      const body = await readBody(req);
      if (url.pathname.startsWith(CONTROL_PREFIX)) {
        return await control(req, res, url.pathname.slice(CONTROL_PREFIX.length), body);
      }
      if (req.method === 'OPTIONS') {
        return send(
          res,
          {
            status: 204,
            headers: {
              'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
              'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '*',
              'Access-Control-Max-Age': '600',
            },
          },
          cors,
        );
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
      // The bytes as they came (multipart forms), kept out of the recorded JSON.
      Object.defineProperty(record, 'raw', { value: body, enumerable: false });
      requests.push(record);

      const { key, handler, params } = findRoute(routes, req.method, url.pathname);
      const queue = scripted.get(key);
      if (queue && queue.length > 0) {
        const answer = queue.shift();
        if (answer.delayMs) await wait(answer.delayMs);
        return send(res, answer, cors);
      }
      if (selfHosted && refusedBearer(selfHosted.state, key, record)) {
        return send(res, { status: 401, body: { error: 'unauthorized', message: 'Invalid or expired token' } }, cors);
      }
      if (!handler) return send(res, { status: 404, body: { code: 404, message: `no route ${key}` } }, cors);
      return send(res, await handler(record, state, params), cors);
    } catch (error) {
      if (!res.headersSent) send(res, { status: 500, body: { code: 500, message: String(error?.message ?? error) } }, cors);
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

  const double = {
    url: `http://${urlHost}:${bound}`,
    port: bound,
    kind,
    requests,
    state,
    selfHosted,
    hostedAuth,
    analytics,
    script,
    addRoute,
    addRoutes,
    reset,
    /** Lets `origin` send credentials (cookies, authorization) across origins. */
    allowOrigin: (origin) => allowedOrigins.add(origin),
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections?.();
      }),
  };
  return double;
}
