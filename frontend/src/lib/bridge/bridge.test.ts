import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge.ts';
import { ANSWER_PART_BYTES, BULK_BODY_BYTES, CommandError, STREAMED_ANSWER_BYTES, invoke, isInShell, listen } from './bridge.ts';
import { shellCommands, shellFacilities } from './shellCommands.ts';

describe('invoke', () => {
  it('sends the JSON arguments with the launch key and answers the JSON result', async () => {
    const bridge = installFakeBridge();
    bridge.handle('set_connection_mode', (args) => ({ echoed: args }));
    await expect(invoke('set_connection_mode', { mode: 'saas', serverConfig: null })).resolves.toEqual({
      echoed: { mode: 'saas', serverConfig: null },
    });
    const [url, init] = vi.mocked(fetch).mock.calls[0]!;
    expect(url).toBe('ipc://localhost/set_connection_mode');
    expect(init?.headers).toMatchObject({ 'X-Qpdf-Key': bridge.key, 'Content-Type': 'application/json' });
  });

  it('encodes facility command names in the address', async () => {
    const bridge = installFakeBridge();
    bridge.handle('plugin:app|version', () => '1.2.3');
    await expect(shellFacilities.appVersion()).resolves.toBe('1.2.3');
    expect(vi.mocked(fetch).mock.calls[0]![0]).toBe('ipc://localhost/plugin%3Aapp%7Cversion');
  });

  it('sends raw bytes as the body with the arguments in a header, and reads raw answers', async () => {
    const bridge = installFakeBridge();
    bridge.handle('plugin:fs|write_file', () => null);
    bridge.handle('plugin:fs|read_file', () => new Uint8Array([1, 2, 3]));
    await shellFacilities.writeFile('/tmp/a b.pdf', new Uint8Array([37, 80, 68, 70]));
    const call = bridge.callsOf('plugin:fs|write_file')[0]!;
    expect(call.args).toEqual({ path: '/tmp/a b.pdf', options: {} });
    expect(Array.from(call.bytes!)).toEqual([37, 80, 68, 70]);
    expect(Array.from(new Uint8Array(await shellFacilities.readFile('/x.pdf')))).toEqual([1, 2, 3]);
  });

  it('sends Blobs, large bodies and large answers to the bulk endpoint with the window\'s key, small calls to the scheme', async () => {
    const bridge = installFakeBridge({ bulk: true });
    bridge.handle('echo', (_args, call) => call.bytes ?? null);
    bridge.handle('plugin:fs|read_file', () => new Uint8Array([1, 2, 3]));
    const big = new Uint8Array(BULK_BODY_BYTES).fill(9);
    const blob = new Blob([new Uint8Array([37, 80, 68, 70])], { type: 'application/pdf' });
    await invoke('echo', {}, { body: new Uint8Array([1, 2, 3, 4]) });
    await invoke('echo', {}, { body: big.subarray(1) });
    await invoke('echo', {}, { body: big });
    const echoed = await invoke<ArrayBuffer>('echo', { tag: 'blob' }, { body: blob });
    await shellFacilities.readFile('/x.pdf');
    expect(Array.from(new Uint8Array(echoed))).toEqual([37, 80, 68, 70]);
    expect(bridge.bulkCalls).toEqual(['echo', 'echo', 'plugin:fs|read_file']);
    const urls = vi.mocked(fetch).mock.calls.map(([url]) => String(url));
    expect(urls.filter((url) => url.startsWith('ipc://'))).toHaveLength(2);
    // The Blob itself is the request's body: the page never reads it.
    const blobCall = vi.mocked(fetch).mock.calls.find(([, init]) => init?.body instanceof Blob);
    expect(blobCall?.[1]?.headers).toMatchObject({ 'X-Qpdf-Key': 'test-window-bulk-key', 'X-Qpdf-Args': encodeURIComponent('{"tag":"blob"}') });
  });

  it('reads a Blob into bytes for the scheme where the shell has no bulk endpoint', async () => {
    const bridge = installFakeBridge();
    bridge.handle('plugin:fs|write_file', () => null);
    await shellFacilities.writeFile('/tmp/a.pdf', new Blob([new Uint8Array([37, 80])]));
    expect(Array.from(bridge.callsOf('plugin:fs|write_file')[0]!.bytes!)).toEqual([37, 80]);
    expect(vi.mocked(fetch).mock.calls[0]![0]).toBe('ipc://localhost/plugin%3Afs%7Cwrite_file');
  });

  it.each([
    ['a failure message', (b: ReturnType<typeof installFakeBridge>) => b.handle('start_backend', () => { throw new Error('Backend already running'); }), 'Backend already running', 400],
    ['an unknown command', () => {}, 'Command start_backend not found', 400],
    ['a refused command', (b: ReturnType<typeof installFakeBridge>) => b.refuse('start_backend'), 'Command start_backend was refused', 403],
  ])('rejects with %s', async (_name, arrange, message, status) => {
    const bridge = installFakeBridge();
    arrange(bridge);
    const failure = invoke('start_backend').catch((error: unknown) => error);
    await expect(failure).resolves.toBeInstanceOf(CommandError);
    await expect(failure).resolves.toMatchObject({ message, status });
  });

  it('fails as a command error when the answer is not JSON', async () => {
    installFakeBridge();
    vi.stubGlobal('fetch', async () => new Response('<html>proxy error</html>', { status: 200, headers: { 'Content-Type': 'text/html' } }));
    const failure = await invoke('get_backend_port').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ command: 'get_backend_port', message: 'Command get_backend_port answered with something that is not JSON' });
  });

  it.each([
    ['in parts, with its length announced', [1, 0.5, 2], 3.5, null],
    ['with no length announced', [1, 2], null, null],
    ['small, read whole', [0.25], 0.25, null],
    ['with fewer bytes than announced', [1, 1], 3, 'Command plugin:fs|read_file answered fewer bytes than it announced'],
    ['with more bytes than announced', [2, 2], 3, 'Command plugin:fs|read_file answered more bytes than it announced'],
    // The connection ends short of its length: the page's stream fails.
    ['cut off while it comes', [1, -1], 3, 'Command plugin:fs|read_file answered fewer bytes than it announced'],
  ])('reads a raw answer %s', async (_name, given, length, failure) => {
    const cut = given.at(-1) === -1;
    const sizes = cut ? given.slice(0, -1) : given;
    // Sizes in units of the size from which answers are streamed.
    installFakeBridge({ bulk: true });
    const parts = sizes.map((size, index) => new Uint8Array(size * STREAMED_ANSWER_BYTES).fill(index + 1));
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const part of parts) controller.enqueue(part.slice());
        if (cut) controller.error(new TypeError('Load failed'));
        else controller.close();
      },
    });
    const headers: Record<string, string> = { 'Content-Type': 'application/octet-stream' };
    if (length !== null) headers['Content-Length'] = String(length * STREAMED_ANSWER_BYTES);
    vi.stubGlobal('fetch', async () => new Response(body, { status: 200, headers }));
    const answer = shellFacilities.readFile('/x.pdf').then((bytes) => new Uint8Array(bytes));
    if (failure !== null) {
      await expect(answer).rejects.toMatchObject({ name: 'CommandError', message: failure });
      return;
    }
    const whole = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
    parts.reduce((offset, part) => (whole.set(part, offset), offset + part.length), 0);
    expect(Buffer.compare(await answer, whole)).toBe(0);
  });

  it.each([
    // Chunk sizes in MiB; the parts as the groups of chunks handed over.
    ['in groups of 4 MiB or more, the last flagged', [3, 2, 1, 4, 0.5], [[3, 2], [1, 4], [0.5]]],
    ['whole when small', [0.5], [[0.5]]],
  ])('hands a raw answer over in parts %s, freeing each once taken', async (_name, sizes, groups) => {
    expect(ANSWER_PART_BYTES).toBe(4 * 1024 * 1024);
    installFakeBridge({ bulk: true });
    const mib = 1024 * 1024;
    const chunks = sizes.map((size, index) => new Uint8Array(size * mib).fill(index + 1));
    const whole = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
    chunks.reduce((offset, chunk) => (whole.set(chunk, offset), offset + chunk.length), 0);
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk.slice());
        controller.close();
      },
    });
    const headers = { 'Content-Type': 'application/octet-stream', 'Content-Length': String(whole.length) };
    vi.stubGlobal('fetch', async () => new Response(body, { status: 200, headers }));
    const taken: { sizes: number[]; last: boolean; given: Uint8Array[] }[] = [];
    const copies: Uint8Array[] = [];
    // Which buffers were freed, and when (this Node has no ArrayBuffer.prototype.transfer of its own).
    const freed: ArrayBufferLike[] = [];
    const transfer = vi.fn(function (this: ArrayBuffer, length: number) {
      expect(length).toBe(0);
      expect(copies.length).toBeGreaterThan(0); // only after it was taken
      freed.push(this);
      return new ArrayBuffer(0);
    });
    Object.defineProperty(ArrayBuffer.prototype, 'transfer', { value: transfer, configurable: true, writable: true });
    const answer = await invoke('plugin:http|fetch_read_body', { rid: 1 }, {
      largeAnswer: true,
      answerParts: (given, last) => {
        taken.push({ sizes: given.map((chunk) => chunk.length / mib), last, given });
        copies.push(...given.map((chunk) => chunk.slice()));
      },
    }).finally(() => delete (ArrayBuffer.prototype as { transfer?: unknown }).transfer);
    expect(answer).toBeNull();
    expect(taken.map((part) => part.sizes)).toEqual(groups);
    expect(taken.map((part) => part.last)).toEqual(groups.map((_group, index) => index === groups.length - 1));
    const joined = new Uint8Array(whole.length);
    copies.reduce((offset, chunk) => (joined.set(chunk, offset), offset + chunk.length), 0);
    expect(Buffer.compare(joined, whole)).toBe(0);
    // Each streamed chunk's memory goes once it was taken.
    if (groups.length > 1) expect(new Set(freed)).toEqual(new Set(taken.flatMap((part) => part.given.map((chunk) => chunk.buffer))));
  });

  it('fails outside the shell without touching the network', async () => {
    installFakeBridge({ inShell: false });
    expect(isInShell()).toBe(false);
    await expect(invoke('get_backend_port')).rejects.toThrow('not available');
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('listen', () => {
  it('hands events to the handler until the listener is removed', async () => {
    const bridge = installFakeBridge();
    const handler = vi.fn();
    const unlisten = await listen('deep-link', handler);
    bridge.emit('deep-link', 'tevkpdf://auth?code=1');
    bridge.emit('files-changed');
    unlisten();
    unlisten();
    bridge.emit('deep-link', 'tevkpdf://again');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ event: 'deep-link', payload: 'tevkpdf://auth?code=1' });
    expect(bridge.listenerCount('deep-link')).toBe(0);
  });
});

describe('fallbacks', () => {
  it.each([
    ['isDefaultPdfHandler', () => shellCommands.isDefaultPdfHandler(), false],
    ['taskLogRead', () => shellCommands.taskLogRead('t1'), ''],
  ])('%s answers its fallback when the command fails', async (_name, call, fallback) => {
    installFakeBridge();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(call()).resolves.toEqual(fallback);
  });
});
