import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge, type FakeHttpAnswer } from '../../test/fakeBridge.ts';
import * as trafficLog from '../logs/httpTrafficLog.ts';
import {
  CancelToken,
  ShellHttpClient,
  classifyStatus,
  classifyTransport,
  isCancel,
  type HttpError,
  type HttpResponse,
} from './shellHttpClient.ts';

vi.mock('../logs/httpTrafficLog.ts', () => ({
  RESPONSE_DRAIN_LIMIT: 32768,
  isLoggedUrl: vi.fn(() => true),
  logTrafficRequest: vi.fn(),
  logTrafficResponse: vi.fn(),
  logTrafficFailure: vi.fn(),
}));

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  vi.mocked(trafficLog.logTrafficRequest).mockReset();
  vi.mocked(trafficLog.logTrafficResponse).mockReset();
  vi.mocked(trafficLog.logTrafficFailure).mockReset();
  for (const level of ['log', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

const URL_ = 'http://localhost:8123/api/v1/thing';

async function failure(run: Promise<unknown>): Promise<HttpError> {
  try {
    await run;
  } catch (error) {
    return error as HttpError;
  }
  throw new Error('the request did not fail');
}

describe('error classification', () => {
  it.each([
    [401, 'ERR_UNAUTHORIZED', 'Authentication failed - Invalid credentials'],
    [403, 'ERR_FORBIDDEN', 'Access denied - Insufficient permissions'],
    [404, 'ERR_NOT_FOUND', 'Endpoint not found - Server may not support this operation'],
    [500, 'ERR_SERVER_ERROR', 'Internal server error - Please check server logs'],
    [502, 'ERR_SERVICE_UNAVAILABLE', 'Server unavailable or timeout - Please try again'],
    [503, 'ERR_SERVICE_UNAVAILABLE', 'Server unavailable or timeout - Please try again'],
    [504, 'ERR_SERVICE_UNAVAILABLE', 'Server unavailable or timeout - Please try again'],
    [409, 'ERR_BAD_REQUEST', 'Request failed with status code 409'],
    [501, 'ERR_BAD_REQUEST', 'Request failed with status code 501'],
    [302, 'ERR_BAD_REQUEST', 'Request failed with status code 302'],
  ])('status %i is %s', (status, code, message) => {
    expect(classifyStatus(status)).toEqual({ code, message });
  });

  const u = 'https://pdf.example.test/x';
  it.each([
    ['Connection refused (os error 111)', 'ERR_CONNECTION_REFUSED', `Unable to connect to server at ${u}. Server may not be running or port is incorrect.`],
    ['connect ECONNREFUSED', 'ERR_CONNECTION_REFUSED', `Unable to connect to server at ${u}. Server may not be running or port is incorrect.`],
    // Earlier rows win: a DNS time-out is a time-out.
    ['DNS lookup timed out', 'ERR_TIMEOUT', `Connection timed out to ${u}. Server is not responding or is too slow.`],
    ['operation Timeout', 'ERR_TIMEOUT', `Connection timed out to ${u}. Server is not responding or is too slow.`],
    ['getaddrinfo failed', 'ERR_DNS_FAILURE', `Cannot resolve server address: ${u}. Please check the URL is correct.`],
    ['certificate not found', 'ERR_DNS_FAILURE', `Cannot resolve server address: ${u}. Please check the URL is correct.`],
    ['invalid peer certificate: UnknownIssuer', 'ERR_SSL_ERROR', `SSL/TLS certificate error for ${u}. Server may have invalid or self-signed certificate.`],
    ['https handshake failed: TLS alert', 'ERR_SSL_ERROR', `SSL/TLS certificate error for ${u}. Server may have invalid or self-signed certificate.`],
    ['received HTTP/0.9 when not allowed', 'ERR_PROTOCOL', `Protocol error connecting to ${u}. Try using https:// instead of http:// or vice versa.`],
    ['blocked by CORS policy', 'ERR_CORS', `CORS error connecting to ${u}. Server may not allow requests from this application.`],
    ['socket hang up', 'ERR_NETWORK', 'Network error: socket hang up'],
  ])('transport "%s" is %s', (text, code, message) => {
    expect(classifyTransport(new Error(text), u)).toEqual({ code, message });
  });

  it('a failure that is not an error object is "Network Error"', () => {
    expect(classifyTransport('boom', u)).toEqual({ code: 'ERR_NETWORK', message: 'Network Error' });
  });

  it('reaches the caller from real answers and real transport failures', async () => {
    bridge.http((request) => {
      if (request.url.endsWith('/down')) throw new Error('error sending request: Connection refused (os error 111)');
      return { status: 404, body: '<html>no such page</html>' };
    });
    const client = new ShellHttpClient();
    const notFound = await failure(client.get(URL_));
    expect(notFound).toMatchObject({ isAxiosError: true, code: 'ERR_NOT_FOUND', response: { status: 404, data: '<html>no such page</html>' } });
    expect(notFound.toJSON()).toMatchObject({ name: 'HttpError', code: 'ERR_NOT_FOUND', config: { url: URL_ } });
    const down = await failure(client.get('http://localhost:1/down'));
    expect(down).toMatchObject({ code: 'ERR_CONNECTION_REFUSED', response: undefined });
    expect(down.message).toContain('http://localhost:1/down');
  });
});

describe('interceptors', () => {
  it('runs request handlers in order, waiting for pending ones', async () => {
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    const client = new ShellHttpClient({ baseURL: 'http://localhost:8123' });
    client.interceptors.request.use(async (config) => ({ ...config, headers: { ...config.headers, 'X-Order': 'a' } }));
    client.interceptors.request.use((config) => ({ ...config, headers: { ...config.headers, 'X-Order': `${config.headers!['X-Order']}b` } }));
    await client.get('/x');
    expect(requests[0]!.headers['X-Order']).toBe('ab');
  });

  type Step = 'ok' | 'fail';
  it.each<[string, number, [((r: HttpResponse) => unknown) | null, ((e: unknown) => unknown) | null][], Step, unknown]>([
    ['a rejected handler returning a value recovers; later fulfilled handlers see it',
      500, [[null, () => 'recovered'], [(r) => `${String(r)}+next`, null]], 'ok', 'recovered+next'],
    ['a handler without a rejected side passes the failure on',
      500, [[(r) => r, null], [null, (e) => `caught ${(e as HttpError).code}`]], 'ok', 'caught ERR_SERVER_ERROR'],
    ['a rejected handler that fails keeps the failure',
      500, [[null, (e) => { throw e; }], [(r) => r, null]], 'fail', 'ERR_SERVER_ERROR'],
    ['a fulfilled handler that fails turns the rest into a failure',
      200, [[() => { throw new Error('bad shape'); }, () => 'own rejected is skipped'], [null, (e) => `then ${(e as Error).message}`]], 'ok', 'then bad shape'],
  ])('%s', async (_name, status, handlers, outcome, expected) => {
    bridge.http(() => ({ status, body: {} }));
    const client = new ShellHttpClient();
    for (const [fulfilled, rejected] of handlers) client.interceptors.response.use(fulfilled, rejected);
    const run = client.get(URL_);
    if (outcome === 'ok') expect(await run).toBe(expected);
    else expect((await failure(run)).code).toBe(expected);
  });

  it('create copies the defaults but not the interceptors', async () => {
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    const parent = new ShellHttpClient({ headers: { 'X-Parent': '1' } });
    parent.interceptors.request.use(() => {
      throw new Error('must not run');
    });
    const child = parent.create({ baseURL: 'http://localhost:9' });
    await child.get('/y');
    expect(requests[0]).toMatchObject({ url: 'http://localhost:9/y', headers: { 'X-Parent': '1', 'User-Agent': 'TevkPDF-Desktop/1.0 Shell' } });
  });
});

describe('URL building', () => {
  it.each([
    ['relative with base', { baseURL: 'http://h:1', url: '/a' }, 'http://h:1/a'],
    ['params appended', { baseURL: 'http://h:1', url: '/a', params: { q: 'x y', n: 2, skip: null, gone: undefined } }, 'http://h:1/a?q=x%20y&n=2'],
    ['params after an existing query', { url: '/a?z=1', params: { q: 'é' } }, '/a?z=1&q=%C3%A9'],
    ['absolute ignores base and params', { baseURL: 'http://h:1', url: 'https://other.test/b?k=v', params: { q: 1 } }, 'https://other.test/b?k=v'],
    ['absolute in any case', { baseURL: 'http://h:1', url: 'HTTP://other.test/b' }, 'HTTP://other.test/b'],
  ])('%s', (_name, config, expected) => {
    expect(new ShellHttpClient().getUri(config)).toBe(expected);
  });
});

describe('request bodies', () => {
  const decode = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

  it.each<[string, unknown, Record<string, string>, string, string | undefined]>([
    ['an object goes as JSON', { a: 1, b: [true] }, {}, '{"a":1,"b":[true]}', 'application/json'],
    ['a Content-Type of the caller stays', { a: 1 }, { 'content-type': 'text/plain' }, '{"a":1}', 'text/plain'],
    ['text goes as it is', 'plain words', {}, 'plain words', undefined],
    ['no data on POST is an empty body', undefined, {}, '', undefined],
  ])('%s', async (_name, data, headers, body, contentType) => {
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    await new ShellHttpClient().post(URL_, data, { headers });
    const sent = requests[0]!;
    expect(decode(sent.body)).toBe(body);
    const type = Object.entries(sent.headers).find(([name]) => name.toLowerCase() === 'content-type')?.[1];
    expect(type).toBe(contentType);
    expect(sent.method).toBe('POST');
  });

  it('sends raw bytes as the call\'s bytes, never as a list of numbers', async () => {
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    const bytes = new Uint8Array([0, 255, 7, 1]);
    await new ShellHttpClient().put(URL_, bytes.buffer);
    const call = bridge.callsOf('plugin:http|fetch')[0]!;
    expect((call.args.clientConfig as { data: unknown }).data).toBeNull();
    expect(Array.from(call.bytes!)).toEqual([0, 255, 7, 1]);
    expect(Array.from(requests[0]!.body)).toEqual([0, 255, 7, 1]);
  });

  it('writes form data as multipart bytes with its boundary', async () => {
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    const form = new FormData();
    form.append('fileInput', new File([new Uint8Array([37, 80, 68, 70])], 'in.pdf', { type: 'application/pdf' }));
    form.append('pageNumbers', '1,3');
    await new ShellHttpClient().post(URL_, form, { headers: { 'Content-Type': 'multipart/form-data' } });
    const sent = requests[0]!;
    const type = sent.headers['Content-Type']!;
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(type)?.[1];
    expect(boundary).toBeTruthy();
    const text = decode(sent.body);
    expect(text).toContain(`--${boundary}\r\nContent-Disposition: form-data; name="fileInput"; filename="in.pdf"\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n`);
    expect(text).toContain('name="pageNumbers"\r\n\r\n1,3\r\n');
    expect(text.trimEnd().endsWith(`--${boundary}--`)).toBe(true);
  });

  it('sends a form holding a file as one Blob over the bulk endpoint, for the shell to read', async () => {
    bridge = installFakeBridge({ bulk: true });
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    const form = new FormData();
    form.append('fileInput', new File([new Uint8Array([37, 80, 68, 70])], 'in.pdf', { type: 'application/pdf' }));
    await new ShellHttpClient().postForm(URL_, form);
    expect(bridge.bulkCalls).toContain('plugin:http|fetch');
    const fetchCall = vi.mocked(fetch).mock.calls.find(([url]) => String(url).endsWith(encodeURIComponent('plugin:http|fetch')));
    expect(fetchCall?.[1]?.body).toBeInstanceOf(Blob);
    expect(decode(requests[0]!.body)).toContain('filename="in.pdf"\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n');
  });

  it.each([
    ['a body announced small is read on the scheme', 100, { 'Content-Length': '100' }, false],
    ['a body announced large is read over the bulk endpoint', 2 * 1024 * 1024, { 'Content-Length': String(2 * 1024 * 1024) }, true],
    ['a body of unknown length is read over the bulk endpoint', 100, {}, true],
  ])('%s', async (_name, size, headers, overBulk) => {
    bridge = installFakeBridge({ bulk: true });
    bridge.http(() => ({ status: 200, body: new Uint8Array(size).fill(5), headers }));
    const answer = await new ShellHttpClient().get<ArrayBuffer>(URL_, { responseType: 'arraybuffer' });
    expect(answer.data.byteLength).toBe(size);
    expect(bridge.bulkCalls.includes('plugin:http|fetch_read_body')).toBe(overBulk);
  });

  it('postForm turns a plain object into form fields of text', async () => {
    const requests = bridge.http(() => ({ status: 200, body: {} }));
    await new ShellHttpClient().postForm(URL_, { flag: true, count: 3 });
    const text = decode(requests[0]!.body);
    expect(text).toContain('name="flag"\r\n\r\ntrue\r\n');
    expect(text).toContain('name="count"\r\n\r\n3\r\n');
  });
});

describe('answers', () => {
  it.each<[string, FakeHttpAnswer, 'json' | 'text' | 'blob' | 'arraybuffer', unknown]>([
    ['JSON is parsed', { status: 200, body: { ok: true } }, 'json', { ok: true }],
    ['an empty 200 is null for JSON', { status: 200, body: '' }, 'json', null],
    ['204 has no body', { status: 204 }, 'json', null],
    ['an empty 200 is "" for text', { status: 200, body: '' }, 'text', ''],
    ['bytes stay bytes', { status: 200, body: new Uint8Array([9, 8]) }, 'arraybuffer', [9, 8]],
  ])('%s', async (_name, answer, responseType, expected) => {
    bridge.http(() => answer);
    const response = await new ShellHttpClient().get(URL_, { responseType });
    const data = response.data instanceof ArrayBuffer ? Array.from(new Uint8Array(response.data)) : response.data;
    expect(data).toEqual(expected);
  });

  it.each([
    ['small reads', 40000, 16384],
    // Reads of 1 MiB and more are taken as their bytes stream in.
    ['large reads', 5 * 1024 * 1024 + 3, 2 * 1024 * 1024],
  ])('a body read in several parts (%s) arrives whole in every form; the traffic log gets only what it reads of it', async (_name, size, chunkSize) => {
    const body = Uint8Array.from({ length: size }, (_, i) => (i * 7) % 251);
    bridge.http(() => ({ status: 200, body, headers: { 'Content-Type': 'text/plain' } }), { chunkSize });
    const client = new ShellHttpClient();
    const asBlob = await client.get<Blob>(URL_, { responseType: 'blob' });
    const asBuffer = await client.get<ArrayBuffer>(URL_, { responseType: 'arraybuffer' });
    const asText = await client.get<string>(URL_, { responseType: 'text' });
    // Compared as buffers: a deep comparison of megabytes takes minutes.
    expect(Buffer.compare(new Uint8Array(await asBlob.data.arrayBuffer()), body)).toBe(0);
    expect(Buffer.compare(new Uint8Array(asBuffer.data), body)).toBe(0);
    expect(asText.data === new TextDecoder().decode(body)).toBe(true);
    const logged = vi.mocked(trafficLog.logTrafficResponse).mock.calls.map((call) => call[1]);
    for (const copy of logged) expect(new Uint8Array(await copy.arrayBuffer())).toEqual(body.subarray(0, 32769));
  });

  it('a blob takes the answer\'s type, else octet-stream', async () => {
    const types = ['application/pdf', undefined];
    bridge.http((): FakeHttpAnswer => {
      const type = types.shift();
      const headers: Record<string, string> = type ? { 'Content-Type': type } : {};
      return { status: 200, body: new Uint8Array([1]), headers };
    });
    const client = new ShellHttpClient();
    const typed = await client.get<Blob>(URL_, { responseType: 'blob' });
    const untyped = await client.get<Blob>(URL_, { responseType: 'blob' });
    expect([typed.data.type, untyped.data.type]).toEqual(['application/pdf', 'application/octet-stream']);
    expect(typed).toMatchObject({ status: 200, statusText: '', headers: { 'content-type': 'application/pdf' } });
  });

  it('a non-JSON success body fails; a non-JSON error body keeps its status', async () => {
    const answers: FakeHttpAnswer[] = [{ status: 200, body: '<html>' }, { status: 401, body: 'Unauthorized' }];
    bridge.http(() => answers.shift()!);
    const client = new ShellHttpClient();
    expect(await failure(client.get(URL_))).toMatchObject({ code: 'ERR_NETWORK', message: 'Network error: Invalid JSON in response' });
    expect(await failure(client.get(URL_))).toMatchObject({ code: 'ERR_UNAUTHORIZED', response: { status: 401, data: 'Unauthorized' } });
  });

  it('logs request, answer and failure without letting the log change the outcome', async () => {
    vi.mocked(trafficLog.logTrafficRequest).mockImplementation(() => {
      throw new Error('log broke');
    });
    vi.mocked(trafficLog.logTrafficResponse).mockImplementation(() => {
      throw new Error('log broke');
    });
    const answers: (() => FakeHttpAnswer)[] = [
      () => ({ status: 200, body: 'hello', headers: { 'Content-Type': 'text/plain' } }),
      () => ({ status: 204 }),
      () => { throw new Error('connection reset'); },
    ];
    bridge.http(() => answers.shift()!());
    const client = new ShellHttpClient();
    expect((await client.post(URL_, { a: 1 }, { responseType: 'text' })).data).toBe('hello');
    expect((await client.delete(URL_)).status).toBe(204);
    await failure(client.get(URL_));

    expect(trafficLog.logTrafficRequest).toHaveBeenCalledWith({ method: 'POST', url: URL_, headers: expect.objectContaining({ 'Content-Type': 'application/json' }), body: '{"a":1}' });
    const [first, second] = vi.mocked(trafficLog.logTrafficResponse).mock.calls.map((call) => call[1]);
    expect(await first!.text()).toBe('hello');
    expect(second!.status).toBe(204);
    expect(second!.body).toBeNull();
    expect(vi.mocked(trafficLog.logTrafficFailure).mock.calls[0]![0]).toMatchObject({ method: 'GET', url: URL_ });
  });
});

describe('time-out and cancellation', () => {
  it('a request that gets no answer fails after its timeout as ERR_TIMEOUT and is cancelled in the shell', async () => {
    vi.useFakeTimers();
    bridge.http(() => new Promise<FakeHttpAnswer>(() => {}));
    const rejected = vi.fn((error: unknown) => {
      throw error;
    });
    const client = new ShellHttpClient();
    client.interceptors.response.use(null, rejected);
    const run = failure(client.get(URL_, { timeout: 3000 }));
    await vi.advanceTimersByTimeAsync(2999);
    expect(bridge.callsOf('plugin:http|fetch_cancel')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const error = await run;
    expect(error).toMatchObject({ code: 'ERR_TIMEOUT', message: `Connection timed out to ${URL_}. Server is not responding or is too slow.` });
    expect(bridge.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
    expect(rejected).toHaveBeenCalledTimes(1);
  });

  it('the timeout also bounds reading the body, which is cancelled through the shell', async () => {
    vi.useFakeTimers();
    bridge.http(() => ({ status: 200, body: 'x' }));
    bridge.handle('plugin:http|fetch_read_body', () => new Promise(() => {}));
    bridge.handle('plugin:http|fetch_cancel_body', () => null);
    const run = failure(new ShellHttpClient().get(URL_, { timeout: 1000 }));
    await vi.advanceTimersByTimeAsync(1000);
    expect((await run).code).toBe('ERR_TIMEOUT');
    expect(bridge.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
  });

  it('a cancel fails the request as cancelled, cancels it in the shell and skips the error handlers', async () => {
    let answer!: (value: FakeHttpAnswer) => void;
    bridge.http(() => new Promise<FakeHttpAnswer>((resolve) => (answer = resolve)));
    const rejected = vi.fn();
    const client = new ShellHttpClient();
    client.interceptors.response.use(null, rejected);
    const source = CancelToken.source();
    const run = failure(client.get(URL_, { cancelToken: source.token }));
    await vi.waitFor(() => expect(bridge.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    source.cancel('Operation cancelled by user');
    const error = await run;
    expect(isCancel(error)).toBe(true);
    expect(error.message).toBe('Operation cancelled by user');
    await vi.waitFor(() => expect(bridge.callsOf('plugin:http|fetch_cancel')).toHaveLength(1));
    answer({ status: 200, body: {} });
    expect(rejected).not.toHaveBeenCalled();
  });

  it('a run cancelled after its answer arrived does not land its result', async () => {
    bridge.http(() => ({ status: 200, body: { done: true } }));
    const source = CancelToken.source();
    const client = new ShellHttpClient();
    client.interceptors.response.use(async (response) => {
      source.cancel();
      return response;
    });
    expect(isCancel(await failure(client.get(URL_, { cancelToken: source.token })))).toBe(true);
  });
});
