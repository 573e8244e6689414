// Large bodies through the web UI's own bridge client, each against the
// page's own fetch of the same bytes from the runner's loopback server, in
// alternating order (the times, ms, go to /result):
//   read: shellFacilities.readFile of the runner's file against GET /file;
//   write: shellFacilities.writeFile of a Blob the page holds against a POST
//     of the same Blob to /sink (read whole, answered with its length);
//   http: shellFetch posting the bytes to /echo and reading them back against
//     the page's own POST to /echo;
//   and, beside the product's path, the same read through the ipc: scheme
//   alone ("scheme": the path of large answers before the bulk endpoint).
// Small calls: 1,000 calls of "echo" with four bytes through the client
// (which keeps them on the scheme) against the same calls made by hand on the
// scheme, and against the same calls forced to the bulk endpoint; and, for
// the threshold, calls of growing sizes on either path.
// With ?mode=memory the page only reads the file once, after telling the
// runner (POST /mark) so that it can note the web process's memory first;
// with ?mode=large it leaves out the scheme's read and the small calls.

import { invoke } from '../../frontend/src/lib/bridge/bridge.ts';
import { shellFacilities } from '../../frontend/src/lib/bridge/shellCommands.ts';
import { joinParts, shellFetch } from '../../frontend/src/lib/http/shellFetch.ts';

type Times = Record<string, number[]>;

const params = new URLSearchParams(location.search);
const server = `http://127.0.0.1:${params.get('port') ?? ''}`;
const rounds = Number(params.get('rounds') ?? 5);
const file = params.get('file') ?? '';
const written = params.get('written') ?? '';
const mode = params.get('mode') ?? 'all';

function identical(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

async function ok(response: Response, what: string): Promise<Response> {
  if (!response.ok) throw new Error(`${what} answered ${response.status}: ${await response.text()}`);
  return response;
}

/** A call made by hand on the ipc: scheme, as the client did before the bulk endpoint. */
async function schemeCall(command: string, args: object, body?: Uint8Array): Promise<Uint8Array> {
  const key = window.__QPDF_INTERNALS__?.key ?? '';
  const headers: Record<string, string> = { 'X-Qpdf-Key': key };
  if (body) {
    headers['Content-Type'] = 'application/octet-stream';
    headers['X-Qpdf-Args'] = encodeURIComponent(JSON.stringify(args));
  } else {
    headers['Content-Type'] = 'application/json';
  }
  const response = await fetch(`ipc://localhost/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers,
    body: body ?? JSON.stringify(args),
  });
  await ok(response, command);
  return new Uint8Array(await response.arrayBuffer());
}

async function time(run: () => Promise<void>): Promise<number> {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

/** One untimed turn of each side, then `rounds` rounds in alternating order. */
async function alternate(sides: Record<string, () => Promise<void>>): Promise<Times> {
  const names = Object.keys(sides);
  for (const name of names) await sides[name]!();
  const times: Times = Object.fromEntries(names.map((name) => [name, []]));
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 ? [...names].reverse() : names;
    for (const name of order) times[name]!.push(await time(sides[name]!));
  }
  return times;
}

async function largeBodies(bytes: Uint8Array): Promise<Record<string, Times>> {
  const expect = (back: Uint8Array, what: string) => {
    if (!identical(back, bytes)) throw new Error(`${what}: the bytes came back changed`);
  };
  const read = await alternate({
    facility: async () => expect(new Uint8Array(await shellFacilities.readFile(file)), 'read_file'),
    http: async () => expect(new Uint8Array(await (await ok(await fetch(`${server}/file`, { cache: 'no-store' }), '/file')).arrayBuffer()), 'GET /file'),
    ...(mode === 'large'
      ? {}
      : { scheme: async () => expect(await schemeCall('plugin:fs|read_file', { path: file, options: {} }), 'read_file on the scheme') }),
  });

  const blob = new Blob([bytes], { type: 'application/pdf' });
  const write = await alternate({
    facility: async () => {
      await shellFacilities.writeFile(written, blob);
    },
    http: async () => {
      const answer = (await (await ok(await fetch(`${server}/sink`, { method: 'POST', body: blob, cache: 'no-store' }), '/sink')).json()) as { bytes: number };
      if (answer.bytes !== bytes.length) throw new Error(`/sink received ${answer.bytes} bytes`);
    },
  });
  expect(new Uint8Array(await shellFacilities.readFile(written)), 'the written file');

  // The facility's stages of each run: until the answer's head ("fetch" with
  // the body, then "fetch_send"), its body's reads, and joining the parts.
  const stages: [string, number][][] = [];
  const http = await alternate({
    facility: async () => {
      const start = performance.now();
      const answer = await shellFetch(`${server}/echo`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: bytes,
        maxRedirections: 0,
      });
      if (answer.status !== 200) throw new Error(`the facility's request answered ${answer.status}`);
      const answered = performance.now();
      const parts = await answer.parts();
      const read = performance.now();
      const whole = joinParts(parts);
      const joined = performance.now();
      stages.push([
        ['to the answer', answered - start],
        ['reads', read - answered],
        [`join (${parts.length} parts)`, joined - read],
      ]);
      expect(whole, 'the facility');
    },
    http: async () =>
      expect(
        new Uint8Array(
          await (
            await ok(
              await fetch(`${server}/echo`, { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: bytes, cache: 'no-store' }),
              '/echo',
            )
          ).arrayBuffer(),
        ),
        'POST /echo',
      ),
  });
  return { read, write, http, httpStages: stages.slice(1) };
}

async function smallCalls(): Promise<Record<string, unknown>> {
  const four = new Uint8Array([1, 2, 3, 4]);
  const calls = 1000;
  const check = (back: unknown) => {
    if (!identical(new Uint8Array(back as ArrayBuffer), four)) throw new Error('echo answered other bytes');
  };
  const sides: Record<string, () => Promise<void>> = {
    client: async () => {
      for (let i = 0; i < calls; ++i) check(await invoke<ArrayBuffer>('echo', {}, { body: four }));
    },
    scheme: async () => {
      for (let i = 0; i < calls; ++i) check(await schemeCall('echo', {}, four));
    },
    bulk: async () => {
      for (let i = 0; i < calls; ++i) check(await invoke<ArrayBuffer>('echo', {}, { body: four, largeAnswer: true }));
    },
  };
  const small = await alternate(sides);

  // Per call (ms), the median of 5 runs of 20 calls, for each size on either path.
  const sizes: Record<string, { scheme: number; bulk: number }> = {};
  for (const size of [1024, 16 * 1024, 64 * 1024, 256 * 1024, 1024 * 1024, 4 * 1024 * 1024]) {
    const body = new Uint8Array(size).fill(7);
    const perCall = async (run: () => Promise<unknown>) => {
      const runs: number[] = [];
      await run();
      for (let i = 0; i < 5; ++i) {
        const start = performance.now();
        for (let j = 0; j < 20; ++j) await run();
        runs.push((performance.now() - start) / 20);
      }
      runs.sort((a, b) => a - b);
      return runs[2]!;
    };
    sizes[String(size)] = {
      scheme: await perCall(() => schemeCall('echo', {}, body)),
      bulk: await perCall(() => invoke('echo', {}, { body, largeAnswer: true })),
    };
  }
  return { small, sizes };
}

async function measure(): Promise<Record<string, unknown>> {
  if (mode === 'memory') {
    await fetch(`${server}/mark`, { method: 'POST', body: 'before' });
    const start = performance.now();
    const read = await shellFacilities.readFile(file);
    return { size: read.byteLength, ms: performance.now() - start };
  }
  const bytes = new Uint8Array(await (await ok(await fetch(`${server}/file`, { cache: 'no-store' }), '/file')).arrayBuffer());
  const report: Record<string, unknown> = { size: bytes.length, ...(await largeBodies(bytes)) };
  if (mode === 'all') Object.assign(report, await smallCalls());
  return report;
}

async function main(): Promise<void> {
  let report: Record<string, unknown>;
  try {
    report = await measure();
  } catch (error) {
    report = { error: error instanceof Error ? error.message : String(error) };
  }
  const status = document.getElementById('status');
  if (status) status.textContent = JSON.stringify(report);
  await fetch(`${server}/result`, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(report) });
}

void main();
