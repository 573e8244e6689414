// The web UI's PDF engines on the runner's document (GET /file): the file
// thumbnail, the page metadata of every page, the first ten page thumbnails
// and the viewer's PDFium engine opening it and drawing page 1, each timed
// from the bytes in memory to the finished picture or answer. The times (ms)
// go to /result; the runner times the system's PDF tools on the same file.

import {
  calculateScaleFromFileSize,
  pdfWorkerManager,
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
    pageThumbnails: async () =>
      thumbnailService.generateThumbnails(`bench-${performance.now()}`, await file.arrayBuffer(), tenPages, {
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
  const pictures = await thumbnailService.generateThumbnails('bench-check', await file.arrayBuffer(), tenPages, {
    scale: 1,
    quality: 0.8,
  });
  if (pictures.length !== 10 || !pictures.every((picture) => picture.success))
    throw new Error('not every one of the first ten page thumbnails was drawn');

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
    mark = performance.now();
    const prefix = await file.slice(0, 2 * 1024 * 1024).arrayBuffer();
    stage('read 2 MiB');
    let reads = 0;
    let readBytes = 0;
    const ranged = await pdfWorkerManager.createDocument({
      range: {
        length: file.size,
        initialData: new Uint8Array(prefix),
        read: async (begin, end) => {
          reads += 1;
          readBytes += end - begin;
          return new Uint8Array(await file.slice(begin, end).arrayBuffer());
        },
      },
    });
    stage('open from 2 MiB and ranges');
    const rangedPage = await ranged.getPage(1);
    stage('page 1');
    const small = document.createElement('canvas');
    const smallViewport = rangedPage.getViewport({ scale: calculateScaleFromFileSize(file.size) });
    small.width = Math.floor(smallViewport.width);
    small.height = Math.floor(smallViewport.height);
    const smallContext = small.getContext('2d');
    if (!smallContext) throw new Error('no canvas context');
    await rangedPage.render({ canvasContext: smallContext, canvas: small, viewport: smallViewport }).promise;
    stage('draw');
    small.toDataURL('image/png');
    stage('encode PNG');
    await pdfWorkerManager.destroyDocument(ranged);
    stage('destroy');
    stages.push([`range reads`, reads], ['KiB read in ranges', readBytes / 1024]);
    mark = performance.now();
    const whole = await file.arrayBuffer();
    stage('read whole');
    const full = await pdfWorkerManager.createDocument(whole);
    stage('open whole');
    const page = await full.getPage(1);
    stage('page 1');
    const viewport = page.getViewport({ scale: calculateScaleFromFileSize(file.size) });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no canvas context');
    await page.render({ canvasContext: context, canvas, viewport }).promise;
    stage('draw');
    canvas.toDataURL('image/png');
    stage('encode PNG');
    const numbers = Array.from({ length: full.numPages }, (_, i) => i + 1);
    await Promise.all(numbers.map((n) => full.getPage(n)));
    stage('every page');
    await pdfWorkerManager.destroyDocument(full);
    stage('destroy whole');
    return stages;
  };
  await libraryStages();

  const times: Record<string, number[]> = { thumbnail: [], metadata: [], pageThumbnails: [], pdfium: [] };
  const pdfiumStages: Array<Array<[string, number]>> = [];
  const pdfjsStages: Array<Array<[string, number]>> = [];
  for (let round = 0; round < rounds; ++round) {
    for (const [name, work] of Object.entries(sides)) times[name]?.push((await timed(work))[0]);
    const [elapsed, stages] = await timed(pdfium);
    times.pdfium?.push(elapsed);
    pdfiumStages.push(stages);
    pdfjsStages.push(await libraryStages());
  }
  disposePdfiumEngine(engine);
  return {
    ...times,
    scale: calculateScaleFromFileSize(file.size),
    thumbnailSize: size,
    pdfiumStart: engineStart,
    pdfiumStages,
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
