/// <reference types="node" />
// The secret table: each row plants one kind of credential in a request, an
// answer, a failure or an error and sends it through the page's own code
// (the HTTP clients, the traffic log around the web view's fetch, the task
// and daily logs, the device registration, the error boundary). Then every
// sink is searched for it: the daily and task logs as the shell receives
// them, their local-storage fallbacks, the console, and the error objects as
// a caller would print or serialise them. Each row also proves that its
// entry was written, so a row cannot pass by logging nothing.

import { render } from '@testing-library/react';
import { inspect } from 'node:util';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionModeService, OperationRouter } from '../features/backend/index.ts';
import { DeviceRegisterService } from '../features/device/index.ts';
import { buildApiClient } from '../lib/http/apiClient.ts';
import { plainHttpClient } from '../lib/http/plainHttpClient.ts';
import { createLoggingFetch } from '../lib/logs/fetchLogger.ts';
import { formatTaskRequestBlock, formatTaskResponseBlock, setHostedServiceScope } from '../lib/logs/httpTrafficLog.ts';
import { createTaskLogger } from '../lib/logs/taskLog.ts';
import { CommandFailure, installFakeBridge, type FakeBridge, type FakeHttpAnswer } from '../test/fakeBridge.ts';
import { ErrorBoundary } from './ErrorBoundary.tsx';
import { rootErrorOptions } from './rootErrors.ts';

const HOSTED = 'https://api.tevkpdf.com';

interface Row {
  /** Where the row's requests go (a path of its own) and what it answers. */
  answer?: (secret: string) => FakeHttpAnswer;
  /** Fails the request as the transport would, with this message. */
  transportFailure?: (url: string) => string;
  plant: (secret: string, path: string, ctx: Context) => Promise<void>;
  /** Text that the sinks hold once the row's entries are written. */
  written: (path: string) => RegExp;
}

interface Context {
  /** Keeps what a caller got thrown, for the error-object sink. */
  caught(error: unknown): void;
}

const settle = async (run: Promise<unknown>, ctx: Context) => {
  try {
    await run;
  } catch (error) {
    ctx.caught(error);
  }
};
const post = (body: unknown, headers: Record<string, string> = {}) => (_secret: string, path: string, ctx: Context) =>
  settle(plainHttpClient.post(`${HOSTED}${path}`, body, { headers }), ctx);
const dailyEntry = (kind: 'RESPONSE' | 'NETWORK FAILURE') => (path: string) =>
  new RegExp(`HTTP ${kind} ──────────\\n {2}\\w+ ${HOSTED}${path}`);
const ok: FakeHttpAnswer = { status: 200, body: { ok: true }, headers: { 'Content-Type': 'application/json' } };

const MEMBERS = ['access_token', 'accessToken', 'id_token', 'provider_token', 'refresh_token', 'client_secret', 'password', 'mfaCode', 'code', 'token'];

const ROWS: [string, Row][] = [
  ['Authorization bearer header', { plant: (s, p, c) => post({}, { Authorization: `Bearer ${s}` })(s, p, c), written: dailyEntry('RESPONSE') }],
  ['cookie header', { plant: (s, p, c) => post({}, { Cookie: `theme=dark; session=${s}` })(s, p, c), written: dailyEntry('RESPONSE') }],
  ['apikey header', { plant: (s, p, c) => post({}, { apikey: s })(s, p, c), written: dailyEntry('RESPONSE') }],
  ['x-api-key header', { plant: (s, p, c) => post({}, { 'X-Api-Key': s })(s, p, c), written: dailyEntry('RESPONSE') }],
  [
    'Set-Cookie of an answer',
    { answer: (s) => ({ ...ok, headers: { 'Set-Cookie': `sid=${s}; Path=/; HttpOnly` } }), plant: post({}), written: dailyEntry('RESPONSE') },
  ],
  ...MEMBERS.map((name): [string, Row] => [
    `${name} deep in a JSON request body`,
    { plant: (s, p, c) => post({ user: { list: [{ keep: 1, [name]: s }] } })(s, p, c), written: dailyEntry('RESPONSE') },
  ]),
  ...MEMBERS.map((name): [string, Row] => [
    `${name} deep in a JSON answer`,
    { answer: (s) => ({ ...ok, body: { code: 0, data: { session: { [name]: s } } } }), plant: post({}), written: dailyEntry('RESPONSE') },
  ]),
  [
    'URL-encoded body through the web view’s fetch',
    {
      plant: async (s, p, c) => {
        const body = new URLSearchParams({ grant_type: 'refresh_token', refresh_token: s, client_secret: s, code: s });
        await settle(createLoggingFetch(globalThis.fetch)(`${HOSTED}${p}`, { method: 'POST', body }), c);
      },
      written: dailyEntry('RESPONSE'),
    },
  ],
  [
    'URL-encoded body as a string',
    {
      plant: (s, p, c) =>
        post(`grant_type=password&username=u&password=${s}&client_secret=${s}`, {
          'Content-Type': 'application/x-www-form-urlencoded',
        })(s, p, c),
      written: dailyEntry('RESPONSE'),
    },
  ],
  ['plain-string body naming a bearer token', { plant: (s, p, c) => post(`please use Bearer ${s} from now on`)(s, p, c), written: dailyEntry('RESPONSE') }],
  ['JSON-like string body cut short', { plant: (s, p, c) => post(`{"mfaCode": "${s}", "rest": [1, 2`)(s, p, c), written: dailyEntry('RESPONSE') }],
  ['answer that is not JSON', { answer: (s) => ({ status: 500, body: `failed: token=${s}; retry` }), plant: post({}), written: dailyEntry('RESPONSE') }],
  ...['token', 'code', 'access_token'].map((name): [string, Row] => [
    `?${name}= in the address`,
    { plant: (s, p, c) => settle(plainHttpClient.get(`${HOSTED}${p}?page=2&${name}=${s}`), c), written: dailyEntry('RESPONSE') },
  ]),
  [
    'pre-signed address',
    {
      plant: (s, p, c) => settle(plainHttpClient.get(`${HOSTED}${p}?X-Amz-Credential=${s}&X-Amz-Date=1&X-Amz-Signature=${s}`), c),
      written: dailyEntry('RESPONSE'),
    },
  ],
  [
    'transport failure whose message carries the pre-signed address',
    {
      transportFailure: (url) => `error sending request for url (${url}): connection refused`,
      plant: (s, p, c) => settle(plainHttpClient.get(`${HOSTED}${p}?X-Amz-Security-Token=${s}&X-Amz-Signature=${s}`), c),
      written: dailyEntry('NETWORK FAILURE'),
    },
  ],
  [
    'transport failure of another kind carrying ?token=',
    {
      transportFailure: (url) => `error sending request for url (${url}): socket hang up`,
      plant: (s, p, c) => settle(plainHttpClient.get(`${HOSTED}${p}?token=${s}`), c),
      written: dailyEntry('NETWORK FAILURE'),
    },
  ],
  [
    'failure of the web view’s fetch carrying the address',
    {
      plant: async (s, p) => {
        const url = `${HOSTED}${p}?code=${s}`;
        const failing = (() => Promise.reject(new TypeError(`Failed to fetch ${url}`))) as typeof fetch;
        // The platform's own error reaches the caller unchanged; what is checked is the log.
        await createLoggingFetch(failing)(url).catch(() => null);
      },
      written: dailyEntry('NETWORK FAILURE'),
    },
  ],
  [
    'error object of a refused request with credentials in its headers and body',
    {
      answer: () => ({ status: 401, body: { message: 'Unauthorized' } }),
      plant: (s, p, c) => post({ password: s, note: 'x' }, { Authorization: `Bearer ${s}`, Cookie: `sid=${s}` })(s, p, c),
      written: dailyEntry('RESPONSE'),
    },
  ],
  [
    'task log request and response blocks of a pre-signed download',
    {
      plant: async (s, p) => {
        const task = createTaskLogger(`task${p}`);
        const url = `https://bucket.s3.example${p}?X-Amz-Credential=${s}&X-Amz-Signature=${s}`;
        task.info(formatTaskRequestBlock({ method: 'GET', url, headers: { Authorization: `Bearer ${s}` }, body: null }, 'download'));
        task.info(formatTaskResponseBlock({ status: 200, statusText: 'OK', headers: [['Content-Type', 'application/json']] }, `{"access_token":"${s}"}`, 3));
      },
      written: (p) => new RegExp(`Label: download\\n {2}GET https://bucket\\.s3\\.example${p}`),
    },
  ],
  [
    'task log line composed by its caller',
    {
      plant: async (s, p) => {
        createTaskLogger(`task${p}`).error(`API error: code=7 message="bad" body=${JSON.stringify({ code: 7, data: { token: s } })} url=${HOSTED}${p}?code=${s}`);
      },
      written: (p) => new RegExp(`ERROR API error: code=7 .*${p}`),
    },
  ],
  [
    'document-server request with a token in its query, refused',
    {
      answer: () => ({ status: 401, body: '' }),
      plant: async (s, p, c) => {
        const connection = new ConnectionModeService();
        const backend = { getBackendUrl: () => 'http://localhost:8123', isBackendHealthy: () => true, checkBackendHealth: async () => true };
        const client = buildApiClient({
          connection,
          router: new OperationRouter(connection, backend),
          backend,
          deviceId: () => null,
          showToast: () => {},
          errorHandler: () => false,
        });
        await settle(client.get(`${p}?token=${s}`, { headers: { Authorization: `Bearer ${s}` } }), c);
      },
      written: (p) => new RegExp(`401 on path:.*${p}`),
    },
  ],
  [
    'device registration failing with a token in its answer',
    {
      answer: (s) => ({ status: 500, body: { code: 1, message: `expired token=${s}`, data: { token: s } } }),
      plant: async (_s, p) => {
        vi.stubEnv('VITE_HOSTED_BASE_URL', `${HOSTED}${p}`);
        await new DeviceRegisterService().register();
      },
      written: () => /Network\/HTTP error during/,
    },
  ],
  [
    'rendering failure on the sign-in callback address',
    {
      plant: async (s) => {
        window.history.replaceState(null, '', `/auth/callback?code=${s}&state=1`);
        function Thrower(): never {
          throw new Error(`could not exchange code at ${HOSTED}/auth/token?code=${s}`);
        }
        render(
          <ErrorBoundary>
            <Thrower />
          </ErrorBoundary>,
          { onCaughtError: rootErrorOptions.onCaughtError, onRecoverableError: rootErrorOptions.onRecoverableError },
        );
      },
      written: () => /\[ErrorBoundary\] could not exchange code/,
    },
  ],
];

function stringify(value: unknown): string {
  if (typeof value === 'string') return value;
  let json = '';
  try {
    json = JSON.stringify(value) ?? '';
  } catch {
    json = '';
  }
  return `${inspect(value, { depth: 20 })}\n${json}`;
}

describe.each([
  ['the shell keeps the logs', true],
  ['the shell refuses the log lines (local fallback)', false],
])('secret table: %s', (_mode, shellKeepsLogs) => {
  let bridge: FakeBridge;
  let shellLines: string[];
  let consoleText: string[];
  let thrown: unknown[];
  let rows: Map<string, { row: Row; secret: string }>;

  beforeEach(() => {
    bridge = installFakeBridge();
    setHostedServiceScope({ host: () => 'api.tevkpdf.com', domain: () => 'tevkpdf.com' });
    shellLines = [];
    consoleText = [];
    thrown = [];
    rows = new Map();
    for (const command of ['daily_log_append', 'task_log_append']) {
      bridge.handle(command, (args) => {
        if (!shellKeepsLogs) throw new CommandFailure('log folder not writable');
        shellLines.push(String(args.line));
        return null;
      });
    }
    bridge.handle('get_connection_config', () => ({ mode: 'saas', server_config: null, lock_connection_mode: false }));
    bridge.handle('get_device_id', () => 'device-1');
    bridge.onPage(() => new Response('{"ok":true}', { status: 200, headers: { 'Content-Type': 'application/json' } }));
    bridge.http((request) => {
      const planted = rows.get(new URL(request.url).pathname.replace(/\/client\/device\/register$/, ''));
      if (!planted) return ok;
      const { row, secret } = planted;
      if (row.transportFailure) throw new Error(row.transportFailure(request.url));
      return row.answer?.(secret) ?? ok;
    });
    for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void consoleText.push(args.map(stringify).join(' ')));
    }
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
    window.history.replaceState(null, '', '/');
  });

  const sinks = () => {
    const stored = Object.keys(localStorage).map((key) => `${key}: ${localStorage.getItem(key)}`);
    return {
      'daily and task logs in the shell': shellLines.join('\n'),
      'local-storage fallbacks': stored.join('\n'),
      console: consoleText.join('\n'),
      'error objects': thrown.map((error) => [stringify(error), String(error)].join('\n')).join('\n'),
    };
  };

  it.each(ROWS)('%s', async (_name, row) => {
    const id = Math.random().toString(36).slice(2, 10);
    const secret = `Zq${id}x9K7w2Lm`;
    const path = `/rows/${id}`;
    rows.set(path, { row, secret });
    await row.plant(secret, path, { caught: (error) => thrown.push(error) });
    const all = () => Object.values(sinks()).join('\n');
    await vi.waitFor(() => expect(all()).toMatch(row.written(path)));
    for (const [sink, text] of Object.entries(sinks())) {
      expect(text.includes(secret), `${sink} holds the secret:\n${text}`).toBe(false);
    }
  });
});
