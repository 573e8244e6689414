import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { installFakeBridge, CommandFailure, type FakeBridge } from '../../test/fakeBridge.ts';
import { DAILY_FALLBACK_LIMIT, dailyFallbackKey, dailyLog, dailyLogDate, formatDailyEntry } from './dailyLog.ts';
import { createLoggingFetch, SKIP_FETCH_LOG } from './fetchLogger.ts';
import {
  formatRequestEntry,
  formatResponseEntry,
  formatTaskResponseBlock,
  isLoggedUrl,
  setHostedServiceScope,
  type TrafficRequest,
} from './httpTrafficLog.ts';
import { maskJsonValue, maskText, maskUrl } from './masking.ts';
import { createTaskLogger, findLastErrorLine, formatTaskLine, sanitizeTaskLogId, taskLog } from './taskLog.ts';

const HOSTED = 'https://api.tevkpdf.com';

beforeEach(() => {
  setHostedServiceScope({ host: () => 'api.tevkpdf.com', domain: () => 'tevkpdf.com' });
  for (const level of ['log', 'warn', 'info', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('task log ids and lines', () => {
  it.each([
    ['a/b c', 'a_b_c'],
    ['x'.repeat(200), 'x'.repeat(128)],
    ['', 'task'],
    ['Task-01_ok', 'Task-01_ok'],
    ['ünï', '_n_'],
  ])('sanitises %j to %j', (id, expected) => {
    expect(sanitizeTaskLogId(id)).toBe(expected);
  });

  it('pads the level to five characters', () => {
    const now = new Date('2026-01-02T03:04:05.678Z');
    expect(formatTaskLine('INFO', 'm', now)).toBe('[2026-01-02T03:04:05.678Z] INFO  m');
    expect(formatTaskLine('WARN', 'm', now)).toBe('[2026-01-02T03:04:05.678Z] WARN  m');
    expect(formatTaskLine('ERROR', 'm', now)).toBe('[2026-01-02T03:04:05.678Z] ERROR m');
  });

  it.each([
    ['an ERROR before a later WARN wins', ['[t] INFO  start', '[t] ERROR boom ', '[t] WARN  slow'], 'boom'],
    ['the latest WARN without an ERROR', ['[t] WARN  first', '', '[t] WARN  second', '[t] INFO  done'], 'second'],
    ['the last of several ERRORs', ['[t] ERROR one', '[t] ERROR two'], 'two'],
    ['nothing when only INFO', ['[t] INFO  fine'], ''],
    ['nothing for an empty log', [], ''],
  ])('last error line: %s', (_name, lines, expected) => {
    expect(findLastErrorLine(lines.join('\n'))).toBe(expected);
  });
});

describe('task log service', () => {
  it('writes through the shell with the sanitised id and reads the last error line back', async () => {
    const bridge = installFakeBridge();
    const files = new Map<string, string>();
    bridge.handle('task_log_append', (args) => {
      files.set(String(args.id), (files.get(String(args.id)) ?? '') + String(args.line) + '\n');
      return null;
    });
    bridge.handle('task_log_read', (args) => files.get(String(args.id)) ?? '');
    const logger = createTaskLogger('job/1');
    logger.error('boom');
    logger.warn('slow');
    await vi.waitFor(() => expect(bridge.callsOf('task_log_append')).toHaveLength(2));
    expect(bridge.callsOf('task_log_append')[0]!.args.id).toBe('job_1');
    expect(await taskLog.lastErrorLine('job/1')).toBe('boom');
  });

  it('falls back to local storage when the shell fails, and delete removes the fallback', async () => {
    const bridge = installFakeBridge();
    bridge.handle('task_log_append', () => {
      throw new CommandFailure('disk full');
    });
    bridge.handle('task_log_delete', () => {
      throw new CommandFailure('gone');
    });
    createTaskLogger('a b').info('hello');
    await vi.waitFor(() => expect(localStorage.getItem('taskLog::a_b')).toMatch(/ INFO {2}hello\n$/));
    await taskLog.delete('a b');
    expect(localStorage.getItem('taskLog::a_b')).toBeNull();
  });

  it('outside the shell keeps the log in local storage, capped at 200 KiB', async () => {
    installFakeBridge({ inShell: false });
    const logger = createTaskLogger('t');
    for (let i = 0; i < 30; i++) logger.info('y'.repeat(10000));
    logger.error('last');
    const stored = localStorage.getItem('taskLog::t')!;
    expect(stored.length).toBe(204800);
    expect(await taskLog.lastErrorLine('t')).toBe('last');
  });
});

describe('daily log', () => {
  it('writes "[ISO] [LEVEL] message" under the local date', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 9, 12, 0, 0));
    const bridge = installFakeBridge();
    bridge.handle('daily_log_append', () => null);
    const stamp = new Date().toISOString();
    dailyLog.error('bad\nthing');
    await vi.waitFor(() => expect(bridge.callsOf('daily_log_append')).toHaveLength(1));
    const { args } = bridge.callsOf('daily_log_append')[0]!;
    expect(args.date).toBe('2026-03-09');
    expect(args.line).toBe(`[${stamp}] [ERROR] bad\nthing`);
  });

  it('outside the shell 250000 characters of entries keep the last 200000', () => {
    installFakeBridge({ inShell: false });
    const message = 'z'.repeat(2500 - formatDailyEntry('INFO', '').length - 1);
    for (let i = 0; i < 99; i++) dailyLog.info(message);
    dailyLog.info('tail');
    const stored = localStorage.getItem(dailyFallbackKey(dailyLogDate()))!;
    expect(stored.length).toBe(DAILY_FALLBACK_LIMIT);
    expect(stored.endsWith('] [INFO] tail\n')).toBe(true);
  });

  it('outside the shell opens today’s entries as a text page and releases it after a minute', async () => {
    vi.useFakeTimers();
    installFakeBridge({ inShell: false });
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const created: Blob[] = [];
    const { createObjectURL, revokeObjectURL } = URL;
    onTestFinished(() => void Object.assign(URL, { createObjectURL, revokeObjectURL }));
    URL.createObjectURL = vi.fn((blob: Blob) => (created.push(blob), 'blob:today'));
    URL.revokeObjectURL = vi.fn();
    await dailyLog.openToday();
    expect(open).toHaveBeenCalledWith('blob:today', '_blank');
    expect(await created[0]!.text()).toBe('(no log entries today)');
    expect(created[0]!.type).toBe('text/plain;charset=utf-8');
    vi.advanceTimersByTime(59999);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:today');
  });

  it('falls back to local storage when the shell refuses the line', async () => {
    const bridge = installFakeBridge();
    bridge.handle('daily_log_append', () => {
      throw new CommandFailure('Invalid daily log date');
    });
    dailyLog.info('kept');
    await vi.waitFor(() => expect(localStorage.getItem(dailyFallbackKey(dailyLogDate()))).toContain('[INFO] kept'));
  });
});

describe('which requests are logged', () => {
  it.each([
    [`${HOSTED}/client/device/register`, true],
    ['https://files.tevkpdf.com/x', true],
    ['https://tevkpdf.com/', true],
    ['https://nottevkpdf.com/', false],
    ['http://localhost:8080/client/device/register', false],
    ['http://127.0.0.1/convert/tasks/1', false],
    ['http://[::1]:9/x', false],
    ['http://app.localhost/x', false],
    ['ipc://localhost/daily_log_append', false],
    ['ftp://api.tevkpdf.com/x', false],
    ['not a url', false],
  ])('%s → %s', (url, logged) => {
    expect(isLoggedUrl(url)).toBe(logged);
  });
});

describe('masking', () => {
  const request = (overrides: Partial<TrafficRequest>): TrafficRequest => ({
    method: 'post',
    url: `${HOSTED}/x`,
    headers: {},
    body: null,
    ...overrides,
  });

  it.each([
    ['Authorization', 'Bearer abc.def', 'Authorization: Bearer <masked>'],
    ['proxy-authorization', 'Basic dXNlcjpwdw==', 'proxy-authorization: Basic <masked>'],
    ['Cookie', 'sid=123', 'Cookie: <masked>'],
    ['Set-Cookie', 'sid=123; HttpOnly', 'Set-Cookie: <masked>'],
    ['apikey', 'k-123', 'apikey: <masked>'],
    ['X-Device-Id', 'dev-1', 'X-Device-Id: dev-1'],
  ])('header %s', (name, value, line) => {
    const entry = formatRequestEntry(request({ headers: { [name]: value } }));
    expect(entry).toContain(`    ${line}`);
    if (!line.endsWith(value)) expect(entry).not.toContain(value.split(' ').pop()!);
  });

  it('masks a two-factor setup key and its enrolment address, structured or in free text', () => {
    const uri = 'otpauth://totp/TevkPDF:ann?secret=JBSWY3DPEHPK3PXP&issuer=TevkPDF';
    const masked = JSON.stringify(maskJsonValue({ secret: 'JBSWY3DPEHPK3PXP', otpauthUri: uri, issuer: 'TevkPDF' }));
    expect(masked).not.toContain('JBSWY3DPEHPK3PXP');
    expect(masked).toContain('TevkPDF');
    const text = maskText(`setup failed for ${uri} (body {"secret": "JBSWY3DPEHPK3PXP"})`);
    expect(text).not.toContain('JBSWY3DPEHPK3PXP');
    expect(text).toContain('setup failed for');
  });

  it('masks secret JSON members at any depth of a request body', () => {
    const body = JSON.stringify({
      email: 'a@b.c',
      password: 'hunter2',
      mfaCode: '123456',
      nested: { items: [{ access_token: 'at-1', refresh_token: 'rt-1' }], token: 'tk-1' },
    });
    const entry = formatRequestEntry(request({ body }));
    for (const secret of ['hunter2', '123456', 'at-1', 'rt-1', 'tk-1']) expect(entry).not.toContain(secret);
    expect(entry).toContain('a@b.c');
    expect(entry).toContain('"password":"<masked>"');
  });

  it('masks secrets in a URL-encoded body too', () => {
    const entry = formatRequestEntry(request({ body: new URLSearchParams({ grant_type: 'password', password: 'pw1' }) }));
    expect(entry).toContain('    grant_type = "password"');
    expect(entry).toContain('    password = "<masked>"');
    expect(entry).not.toContain('pw1');
  });

  it.each([
    ['https://s3.example/b/k?X-Amz-Algorithm=A&X-Amz-Signature=abc', 'https://s3.example/b/k'],
    ['https://cdn.example/f.pdf?Expires=1&Signature=abc#p', 'https://cdn.example/f.pdf'],
    ['https://blob.example/c/f?sv=1&sig=abc', 'https://blob.example/c/f'],
    ['https://s3.example/b/k?X-Amz-Security-Token=t&X-Amz-Date=1', 'https://s3.example/b/k'],
    ['https://api.example/tasks?page=2', 'https://api.example/tasks?page=2'],
    ['https://api.example/tasks', 'https://api.example/tasks'],
    ['https://api.example/cb?Code=abc&state=s', 'https://api.example/cb?Code=<masked>&state=s'],
    ['https://api.example/dl?TOKEN=abc#p', 'https://api.example/dl?TOKEN=<masked>#p'],
    ['https://app.example/cb#access_token=abc&token_type=bearer', 'https://app.example/cb#access_token=<masked>&token_type=bearer'],
    ['https://api.example/geo?zipcode=123&tokens=2', 'https://api.example/geo?zipcode=123&tokens=2'],
  ])('address %s', (url, logged) => {
    expect(maskUrl(url)).toBe(logged);
  });

  // Secrets found by pattern in free text, and look-alikes that stay.
  it.each([
    ['API error: code=7 message="bad" body={"code":7,"message":"x"}', null],
    ['{"code": 0, "message": "ok", "data": {"token_type": "bearer", "expires_in": 3600, "token": null}}', null],
    ['zipcode=123 tokenizer=a passwords=2', null],
    ['the bearer token is missing', null],
    ['{"code": "abc", "mfaCode": 123456}', '{"code": "<masked>", "mfaCode": "<masked>"}'],
    ['grant_type=authorization_code&code=abc&redirect_uri=x', 'grant_type=authorization_code&code=<masked>&redirect_uri=x'],
    ['retry with Bearer abcdefgh123', 'retry with Bearer <masked>'],
    ['    Authorization: Token abc\n    X-Api-Key: k1', '    Authorization: Token <masked>\n    X-Api-Key: <masked>'],
    ['failed (https://s.example/f?X-Amz-Signature=abc): refused', 'failed (https://s.example/f): refused'],
    ['{"password":"cut sho', '{"password":"<masked>"'],
    ['cookie was sid=1; token=abc; theme=dark', 'cookie was sid=1; token=<masked>; theme=dark'],
  ])('text %j', (text, masked) => {
    expect(maskText(text)).toBe(masked ?? text);
    expect(maskText(maskText(text))).toBe(masked ?? text);
  });

  it('masks the registration token in a response, even in a body cut short', async () => {
    const whole = new Response(JSON.stringify({ code: 0, data: { token: 'secret-token' } }), {
      headers: { 'Content-Type': 'application/json' },
    });
    const entry = await formatResponseEntry(request({}), whole, 5);
    expect(entry).toContain('"token": "<masked>"');
    expect(entry).not.toContain('secret-token');

    const cut = formatTaskResponseBlock(
      { status: 200, statusText: 'OK', headers: [['Content-Type', 'application/json']] },
      '{"access_token":"at-9","pad":"' + 'p'.repeat(40000) + '"}',
      3,
    );
    expect(cut).not.toContain('at-9');
    expect(cut).toContain('drained capped at 32768B');
  });
});

describe('response body decisions', () => {
  const request: TrafficRequest = { method: 'GET', url: `${HOSTED}/x`, headers: {}, body: null };
  const bigJson = JSON.stringify({ rows: 'r'.repeat(300 * 1024) });

  it.each([
    [
      '300 KiB JSON with Content-Length is skipped',
      () =>
        new Response(bigJson, {
          headers: { 'Content-Type': 'application/json', 'Content-Length': String(bigJson.length) },
        }),
      `  Response body: <body skipped — Content-Length=${bigJson.length}B exceeds log limit>`,
    ],
    ['204 is skipped', () => new Response(null, { status: 204 }), '  Response body: <no-content status>'],
    [
      'a non-text type is skipped',
      () => new Response(new Uint8Array(10), { headers: { 'Content-Type': 'image/png' } }),
      '  Response body: <body skipped — non-text content-type "image/png">',
    ],
    [
      'an empty text body',
      () => new Response('', { headers: { 'Content-Type': 'text/plain' } }),
      '  Response body: <empty>',
    ],
  ])('%s', async (_name, make, line) => {
    const entry = await formatResponseEntry(request, make(), 1);
    expect(entry.split('\n')).toContain(line);
    expect(entry).not.toContain('drained capped');
  });

  it('reads 32768 bytes of the same answer without Content-Length and notes the cap', async () => {
    const stream = new Response(bigJson).body!;
    const response = new Response(stream, { headers: { 'Content-Type': 'application/json' } });
    const entry = await formatResponseEntry(request, response, 1);
    const lines = entry.split('\n');
    expect(lines).toContain('  Response body (32768B, TRUNCATED):');
    expect(lines.at(-1)).toBe('  Note: response body drained capped at 32768B');
  });

  it('pretty-prints JSON with a two-blank indent, indented by four', async () => {
    const entry = await formatResponseEntry(
      request,
      new Response('{"a":[1]}', { status: 404, statusText: 'Not Found', headers: { 'Content-Type': 'application/json' } }),
      7,
    );
    expect(entry).toBe(
      [
        '────────── HTTP RESPONSE ──────────',
        `  GET ${HOSTED}/x`,
        '  Status: 404 Not Found',
        '  Duration: 7ms',
        '  Response headers:',
        '    content-type: application/json',
        '  Response body (json, 9B):',
        '    {',
        '      "a": [',
        '        1',
        '      ]',
        '    }',
      ].join('\n'),
    );
  });
});

describe('request entry bodies', () => {
  const entry = (body: unknown) => formatRequestEntry({ method: '', url: `${HOSTED}/u`, headers: {}, body });

  it('writes the fixed lines for each kind of body', () => {
    const form = new FormData();
    form.append('fileInput', new File(['abc'], 'a.pdf', { type: 'application/pdf', lastModified: 5 }));
    form.append('blob', new Blob(['xy']));
    form.append('n', '3');
    expect(entry(form).split('\n').slice(1)).toEqual([
      `  GET ${HOSTED}/u`,
      '  Headers: <none>',
      '  Body (multipart/form-data):',
      '    fileInput = <File name="a.pdf" size=3B type="application/pdf" lastModified=5>',
      '    blob = <File name="blob" size=2B type="application/octet-stream" lastModified=' +
        (form.get('blob') as File).lastModified +
        '>',
      '    n = "3"',
    ]);
    expect(entry(new FormData())).toContain('  Body (multipart/form-data):\n    <empty>');
    const encrypt = new FormData();
    encrypt.append('password', 'user secret');
    encrypt.append('ownerPassword', 'owner secret');
    encrypt.append('keyLength', '256');
    expect(entry(encrypt).split('\n').slice(-3)).toEqual(['    password = "<masked>"', '    ownerPassword = "<masked>"', '    keyLength = "256"']);
    expect(maskText('ownerPassword=owner%20secret&keyLength=256')).toBe('ownerPassword=<masked>&keyLength=256');
    expect(entry(null)).toContain('  Body: <none>');
    expect(entry(new ArrayBuffer(4))).toContain('  Body: <ArrayBuffer size=4B>');
    expect(entry(new Uint16Array(3))).toContain('  Body: <Uint16Array size=6B>');
    expect(entry(42)).toContain('  Body: <unknown type Number>');
    const long = entry('l1\nl2' + 'q'.repeat(20000));
    expect(long).toContain('  Body (string, 20005B, TRUNCATED):\n    l1\n    l2q');
    expect(long.length).toBeLessThan(17000);
  });
});

describe('fetch wrapper', () => {
  let bridge: FakeBridge;
  let lines: string[];
  beforeEach(() => {
    bridge = installFakeBridge();
    lines = [];
    bridge.handle('daily_log_append', (args) => void lines.push(String(args.line)));
  });

  it('logs a hosted request and its answer without touching the caller’s body', async () => {
    bridge.onPage(() => new Response('{"ok":true}', { status: 200, headers: { 'Content-Type': 'application/json' } }));
    const loggingFetch = createLoggingFetch(globalThis.fetch);
    const response = await loggingFetch(`${HOSTED}/client/update/check`, {
      method: 'POST',
      headers: { Authorization: 'Bearer t0k' },
      body: '{"v":1}',
    });
    expect(await response.json()).toEqual({ ok: true });
    await vi.waitFor(() => expect(lines).toHaveLength(2));
    expect(lines[0]).toContain('] [INFO] ────────── HTTP REQUEST ──────────\n  POST https://api.tevkpdf.com/client/update/check');
    expect(lines[0]).not.toContain('t0k');
    expect(lines[1]).toContain('] [INFO] ────────── HTTP RESPONSE ──────────');
    expect(lines[1]).toContain('"ok": true');
  });

  it('writes an ERROR failure entry and passes the failure on', async () => {
    bridge.onPage(() => Promise.reject(new TypeError('Failed to fetch')));
    const loggingFetch = createLoggingFetch(globalThis.fetch);
    await expect(loggingFetch(`${HOSTED}/x`)).rejects.toThrow('Failed to fetch');
    await vi.waitFor(() => expect(lines).toHaveLength(2));
    expect(lines[1]).toMatch(/\] \[ERROR\] ────────── HTTP NETWORK FAILURE ──────────\n {2}GET .*\n {2}Duration: \d+ms\n {2}Error: TypeError: Failed to fetch$/);
  });

  it.each([
    ['localhost, even on a hosted path', 'http://localhost:8080/client/device/register', undefined],
    ['a request carrying the skip marker', `${HOSTED}/convert/tasks/1`, { [SKIP_FETCH_LOG]: true }],
  ])('never logs %s', async (_name, url, init) => {
    const seen: (RequestInit | undefined)[] = [];
    bridge.onPage((_url, options) => {
      seen.push(options);
      return new Response('x');
    });
    const loggingFetch = createLoggingFetch(globalThis.fetch);
    await loggingFetch(url, init as RequestInit | undefined);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(lines).toEqual([]);
    expect(seen[0] && SKIP_FETCH_LOG in seen[0]).toBeFalsy();
  });
});
