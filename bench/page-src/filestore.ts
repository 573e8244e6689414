// The web UI's file storage and ZIP extraction, each against its peer in the
// same run:
//   store: a 50 MB file stored in the browser database by the web UI's own
//     file store and read back whole, against the shell's "plugin:fs|write_file"
//     and "plugin:fs|read_file" of the same bytes in the runner's folder;
//   zip: the runner's archive of 200 PDFs extracted by the web UI's ZIP
//     service (every entry read whole), timed here; the runner times
//     `unzip -p` of the same archive itself.
// Both inputs are read from the runner's folder untimed, and the archive is a
// File the page holds before the clock starts (as a dropped file is), as the
// peer's archive is a file on disk. The times (ms) go to /result, with each
// round's stages: the store's add, get and read of the bytes; the ZIP
// service's extraction and the reading of its entries.

import { shellFacilities } from '../../frontend/src/lib/bridge/shellCommands.ts';
// The modules themselves, not the features' indexes, which bring React along.
import { FileStorage } from '../../frontend/src/features/files/storage/fileStorage.ts';
import { ZipService } from '../../frontend/src/features/files/zip/zipService.ts';

type Side = 'store' | 'fs';
type Stages = [string, number][];

const params = new URLSearchParams(location.search);
const server = `http://127.0.0.1:${params.get('port') ?? ''}`;
const rounds = Number(params.get('rounds') ?? 5);
const folder = params.get('folder') ?? '';

async function readBytes(path: string): Promise<Uint8Array> {
  return new Uint8Array(await shellFacilities.readFile(path));
}

function same(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  // Spot checks: a full compare would weigh more than what is measured.
  for (let i = 0; i < a.length; i += 4093) if (a[i] !== b[i]) return false;
  return a[a.length - 1] === b[b.length - 1];
}

async function measure(): Promise<Record<string, unknown>> {
  const bytes = await readBytes(`${folder}/data.bin`);
  const archive = await readBytes(`${folder}/files.zip`);
  const storage = new FileStorage();
  let next = 0;

  const storeStages: Stages[] = [];
  const sides: Record<Side, () => Promise<Uint8Array>> = {
    store: async () => {
      const id = `bench-${next++}`;
      const stages: Stages = [];
      let mark = performance.now();
      const stage = (name: string) => {
        const now = performance.now();
        stages.push([name, now - mark]);
        mark = now;
      };
      const file = new File([bytes as BlobPart], 'document.pdf', { type: 'application/pdf', lastModified: next });
      stage('file made');
      await storage.storeQuorvaneFile(file, { id, isLeaf: true, versionNumber: 1, originalFileId: id, toolHistory: [] });
      stage('add');
      const back = await storage.getQuorvaneFile(id);
      if (!back) throw new Error('the stored file was not found');
      stage('get');
      const read = new Uint8Array(await back.arrayBuffer());
      stage('bytes read');
      storeStages.push(stages);
      await storage.deleteQuorvaneFile(id);
      return read;
    },
    fs: async () => {
      const path = `${folder}/written-${next++}.bin`;
      await shellFacilities.writeFile(path, bytes);
      return readBytes(path);
    },
  };

  const time = async (side: Side): Promise<number> => {
    const start = performance.now();
    const read = await sides[side]();
    const elapsed = performance.now() - start;
    if (!same(read, bytes)) throw new Error(`${side}: the bytes read back differ`);
    return elapsed;
  };

  await time('store');
  await time('fs');
  storeStages.length = 0;
  const store: Record<Side, number[]> = { store: [], fs: [] };
  for (let round = 0; round < rounds; ++round) {
    const order: Side[] = round % 2 ? ['fs', 'store'] : ['store', 'fs'];
    for (const side of order) store[side].push(await time(side));
  }

  const zip = new ZipService();
  const archiveFile = new File([archive as BlobPart], 'files.zip', { type: 'application/zip' });
  const zipStages: Stages[] = [];
  const extract = async (): Promise<number> => {
    const start = performance.now();
    const result = await zip.extractAllFiles(archiveFile);
    const extracted = performance.now();
    let total = 0;
    for (const file of result.extractedFiles) total += (await file.arrayBuffer()).byteLength;
    const elapsed = performance.now() - start;
    zipStages.push([
      ['extracted', extracted - start],
      ['entries read', elapsed - (extracted - start)],
    ]);
    if (result.errors.length > 0 || result.extractedCount !== 200 || total === 0)
      throw new Error(`extraction: ${result.extractedCount} files, ${total} bytes, errors ${result.errors.join('; ')}`);
    return elapsed;
  };
  await extract();
  zipStages.length = 0;
  const unzip: number[] = [];
  for (let round = 0; round < rounds; ++round) unzip.push(await extract());
  return { size: bytes.byteLength, zipSize: archive.byteLength, store, zip: unzip, storeStages, zipStages };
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
