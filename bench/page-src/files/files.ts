// The web UI's PDF engines on the runner's document (GET /file): the file
// thumbnail, the page metadata of every page, the first ten page thumbnails
// (from the File, as the page grids hand it over) and the viewer's PDFium
// engine opening it and drawing page 1 (and, apart, scattered pages), each timed from the bytes in memory
// (the File) to the finished picture or answer. The times (ms)
// go to /result; the runner times the system's PDF tools on the same file.

import {
  calculateScaleFromFileSize,
  pdfWorkerManager,
  readBlobWhole,
  disposePdfiumEngine,
  generateThumbnailForFile,
  generateThumbnailWithMetadata,
  loadPdfiumEngine,
  readDocumentBytes,
  thumbnailService,
} from '../../../frontend/src/features/engines/index.ts';

// One empty page, to time a document's start apart from its size.
const TINY_PDF =
  '%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n' +
  '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n';

const params = new URLSearchParams(location.search);
const server = `http://127.0.0.1:${params.get('port') ?? ''}`;
const rounds = Number(params.get('rounds') ?? 5);
const expectedPages = Number(params.get('pages') ?? 1000);

function imageSize(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.width, height: image.height });
    image.onerror = () => reject(new Error(`not an image: ${url.slice(0, 40)}`));
    image.src = url;
  });
}

async function timed<T>(work: () => Promise<T>): Promise<[number, T]> {
  const start = performance.now();
  const value = await work();
  return [performance.now() - start, value];
}

async function measure(): Promise<Record<string, unknown>> {
  const answer = await fetch(`${server}/file`, { cache: 'no-store' });
  if (!answer.ok) throw new Error(`GET /file answered ${answer.status}`);
  const file = new File([await answer.arrayBuffer()], 'bench.pdf', { type: 'application/pdf', lastModified: 1 });

  const tenPages = Array.from({ length: 10 }, (_, i) => i + 1);
  const sides: Record<string, () => Promise<unknown>> = {
    thumbnail: () => generateThumbnailForFile(file),
    metadata: () => generateThumbnailWithMetadata(file),
    // From the File, as the page grids' request queue hands it over.
    pageThumbnails: () =>
      thumbnailService.generateThumbnails(`bench-${performance.now()}`, file, tenPages, {
        scale: 1,
        quality: 0.8,
      }),
  };

  // Untimed first turns, which also check that each answer is the real one.
  const thumbnail = await generateThumbnailForFile(file);
  const size = await imageSize(thumbnail);
  if (size.width < 200) throw new Error(`the file thumbnail is a placeholder (${size.width} × ${size.height})`);
  const metadata = await generateThumbnailWithMetadata(file);
  if (metadata.pageCount !== expectedPages || metadata.pageDimensions?.length !== expectedPages)
    throw new Error(`metadata of ${metadata.pageCount} pages, ${metadata.pageDimensions?.length} sizes`);
  const pictures = await thumbnailService.generateThumbnails('bench-check', file, tenPages, {
    scale: 1,
    quality: 0.8,
  });
  if (pictures.length !== 10 || !pictures.every((picture) => picture.success))
    throw new Error('not every one of the first ten page thumbnails was drawn');

  const everyByte = new Uint8Array(await file.arrayBuffer());
  const answerParts: Blob[] = [];
  for (let at = 0; at < everyByte.length; at += 1024 * 1024) answerParts.push(new Blob([everyByte.slice(at, at + 1024 * 1024)]));
  const answerLike = new File([new Blob(answerParts)], file.name, { type: file.type });

  const [engineStart, engine] = await timed(() => loadPdfiumEngine());
  const pdfium = async () => {
    const stages: Array<[string, number]> = [];
    let mark = performance.now();
    const stage = (name: string) => {
      const now = performance.now();
      stages.push([name, now - mark]);
      mark = now;
    };
    // As the viewer reads a document; opening moves the bytes into the worker.
    const content = await readDocumentBytes(file);
    stage('read');
    const document = await engine.openDocumentBuffer({ id: `bench-${mark}`, content }).toPromise();
    stage('open');
    const first = document.pages[0];
    if (!first) throw new Error('PDFium found no page');
    const image = await engine.renderPage(document, first, { scaleFactor: 1 }).toPromise();
    stage('page 1');
    if (image.size === 0) throw new Error('PDFium drew an empty page');
    await engine.closeDocument(document).toPromise();
    stage('close');
    return stages;
  };
  await pdfium();

  // Scattered pages at the viewer's start zoom (its tiles of a page were 464
  // px wide here), as a jump asks for them, apart from the timed opening: the
  // engine's drawing alone, then with the picture encoded as the tiling
  // plugin's own layer has it. Medians of ten pages.
  const scatteredPages = async () => {
    const content = await readDocumentBytes(file);
    const document = await engine.openDocumentBuffer({ id: `bench-pages-${performance.now()}`, content }).toPromise();
    const pages = Array.from({ length: 10 }, (_, i) => document.pages[((i + 1) * 337 + 101) % document.pages.length]!);
    const each = async (draw: (page: (typeof pages)[number]) => Promise<unknown>) => {
      const times: number[] = [];
      for (const page of pages) times.push((await timed(() => draw(page)))[0]);
      times.sort((a, b) => a - b);
      return (times[4]! + times[5]!) / 2;
    };
    const scaleFactor = 464 / 595;
    const stages: Array<[string, number]> = [
      ['drawn', await each((page) => engine.renderPageRaw(document, page, { scaleFactor }).toPromise())],
      ['drawn and encoded', await each((page) => engine.renderPage(document, page, { scaleFactor }).toPromise())],
    ];
    await engine.closeDocument(document).toPromise();
    return stages;
  };

  // Where the rendering library's time goes: the steps of a file thumbnail
  // and of the page metadata, one by one.
  const libraryStages = async () => {
    const stages: Array<[string, number]> = [];
    let mark = performance.now();
    const stage = (name: string) => {
      const now = performance.now();
      stages.push([name, now - mark]);
      mark = now;
    };
    const tiny = await pdfWorkerManager.createDocument(new TextEncoder().encode(TINY_PDF));
    stage('open a tiny PDF');
    await pdfWorkerManager.destroyDocument(tiny);
    // The file thumbnail's way: the File read in ranges from its start and end.
    let reads = 0;
    let readBytes = 0;
    const counted = new File([file], file.name, { type: file.type });
    counted.slice = (...args: Parameters<Blob['slice']>) => {
      const part = File.prototype.slice.apply(counted, args);
      reads += 1;
      readBytes += part.size;
      return part;
    };
    mark = performance.now();
    const ranged = await pdfWorkerManager.createDocument(counted);
    stage('ranged: read start and end, open');
    const rangedPage = await ranged.getPage(1);
    stage('ranged: page 1');
    const small = document.createElement('canvas');
    const smallViewport = rangedPage.getViewport({ scale: calculateScaleFromFileSize(file.size) });
    small.width = Math.floor(smallViewport.width);
    small.height = Math.floor(smallViewport.height);
    const smallContext = small.getContext('2d');
    if (!smallContext) throw new Error('no canvas context');
    await rangedPage.render({ canvasContext: smallContext, canvas: small, viewport: smallViewport }).promise;
    stage('ranged: draw');
    small.toDataURL('image/png');
    stage('ranged: encode PNG');
    await pdfWorkerManager.destroyDocument(ranged);
    stage('ranged: destroy');
    stages.push(['ranged: reads', reads], ['ranged: KiB read', readBytes / 1024]);
    // The page metadata's way: the File read whole, in parts side by side, every page asked for at once.
    mark = performance.now();
    await file.arrayBuffer();
    stage('(read whole in one, for scale)');
    await readBlobWhole(file);
    stage('(whole: read in parts alone)');
    const full = await pdfWorkerManager.createDocument(file, { readWhole: true });
    stage('whole: read in parts, open');
    const numbers = Array.from({ length: full.numPages }, (_, i) => i + 1);
    await Promise.all(numbers.map((n) => full.getPage(n)));
    stage('whole: every page');
    await pdfWorkerManager.destroyDocument(full);
    stage('whole: destroy');
    // The whole metadata pass on the File, then on the same bytes as a Blob of
    // 1 MiB Blobs, the form of a tool's answer read through the shell.
    await generateThumbnailWithMetadata(file);
    stage('metadata pass on the File');
    await generateThumbnailWithMetadata(answerLike);
    stage('metadata pass on a Blob of 1 MiB Blobs');
    return stages;
  };
  await libraryStages();

  const times: Record<string, number[]> = { thumbnail: [], metadata: [], pageThumbnails: [], pdfium: [] };
  const pdfiumStages: Array<Array<[string, number]>> = [];
  const pageStages: Array<Array<[string, number]>> = [];
  const pdfjsStages: Array<Array<[string, number]>> = [];
  for (let round = 0; round < rounds; ++round) {
    for (const [name, work] of Object.entries(sides)) times[name]?.push((await timed(work))[0]);
    const [elapsed, stages] = await timed(pdfium);
    times.pdfium?.push(elapsed);
    pdfiumStages.push(stages);
    pageStages.push(await scatteredPages());
    pdfjsStages.push(await libraryStages());
  }
  disposePdfiumEngine(engine);
  return {
    ...times,
    scale: calculateScaleFromFileSize(file.size),
    thumbnailSize: size,
    pdfiumStart: engineStart,
    pdfiumStages,
    pageStages,
    pdfjsStages,
  };
}

async function main(): Promise<void> {
  let report: Record<string, unknown>;
  try {
    report = await measure();
  } catch (error) {
    report = { error: error instanceof Error ? `${error.message}\n${error.stack ?? ''}` : String(error) };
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
