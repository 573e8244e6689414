// A tool-sized upload: the runner's file as the multipart field "fileInput",
// posted to the runner's /upload (which reads the whole form and answers a
// small JSON tally of what it received) through the web UI's own client,
// whose transport is the shell's HTTP facility, against the page's own fetch
// posting the same form data, in alternating order. Every answer must report
// the whole file received intact; the times (ms) go to /result.

import { plainHttpClient } from '../../frontend/src/lib/http/plainHttpClient.ts';

interface Tally {
  field: string;
  bytes: number;
  intact: boolean;
}

type Side = 'facility' | 'http';

const params = new URLSearchParams(location.search);
const server = `http://127.0.0.1:${params.get('port') ?? ''}`;
const rounds = Number(params.get('rounds') ?? 5);

function checked(answer: unknown, size: number, side: Side): void {
  const tally = answer as Partial<Tally> | null;
  if (tally?.field !== 'fileInput' || tally.bytes !== size || tally.intact !== true)
    throw new Error(`${side}: the server did not receive the whole file intact: ${JSON.stringify(answer)}`);
}

async function measure(): Promise<Record<string, unknown>> {
  const answer = await fetch(`${server}/file`, { cache: 'no-store' });
  if (!answer.ok) throw new Error(`GET /file answered ${answer.status}`);
  const bytes = await answer.arrayBuffer();
  const file = new File([bytes], 'document.pdf', { type: 'application/pdf' });
  const form = new FormData();
  form.append('fileInput', file);

  const post: Record<Side, () => Promise<unknown>> = {
    facility: async () => (await plainHttpClient.postForm(`${server}/upload`, form)).data,
    http: async () => {
      const response = await fetch(`${server}/upload`, { method: 'POST', body: form, cache: 'no-store' });
      if (!response.ok) throw new Error(`the loopback server answered ${response.status}: ${await response.text()}`);
      return response.json() as Promise<unknown>;
    },
  };

  const time = async (side: Side): Promise<number> => {
    const start = performance.now();
    const tally = await post[side]();
    const elapsed = performance.now() - start;
    checked(tally, bytes.byteLength, side);
    return elapsed;
  };

  // One untimed turn each first: connections, caches and allocators warm.
  await time('facility');
  await time('http');
  const times: Record<Side, number[]> = { facility: [], http: [] };
  for (let round = 0; round < rounds; ++round) {
    const order: Side[] = round % 2 ? ['http', 'facility'] : ['facility', 'http'];
    for (const side of order) times[side].push(await time(side));
  }
  return { size: bytes.byteLength, upload: times };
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
  await fetch(`${server}/result`, {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify(report),
  });
}

void main();
