// The web UI's PDF engines on the runner's document (GET /file): the file
// thumbnail, the page metadata of every page, the first ten page thumbnails
// and the viewer's PDFium engine opening it and drawing page 1, each timed
// from the bytes in memory to the finished picture or answer. The times (ms)
// go to /result; the runner times the system's PDF tools on the same file.

import {
  calculateScaleFromFileSize,
  disposePdfiumEngine,
  generateThumbnailForFile,
  generateThumbnailWithMetadata,
  loadPdfiumEngine,
  thumbnailService,
} from '../../../frontend/src/features/engines/index.ts';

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
    const stages: Record<string, number> = {};
    let mark = performance.now();
    const stage = (name: string) => {
      const now = performance.now();
      stages[name] = now - mark;
      mark = now;
    };
    const content = await file.arrayBuffer();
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

  const times: Record<string, number[]> = { thumbnail: [], metadata: [], pageThumbnails: [], pdfium: [] };
  const pdfiumStages: Array<Record<string, number>> = [];
  for (let round = 0; round < rounds; ++round) {
    for (const [name, work] of Object.entries(sides)) times[name]?.push((await timed(work))[0]);
    const [elapsed, stages] = await timed(pdfium);
    times.pdfium?.push(elapsed);
    pdfiumStages.push(stages);
  }
  disposePdfiumEngine(engine);
  return {
    ...times,
    scale: calculateScaleFromFileSize(file.size),
    thumbnailSize: size,
    pdfiumStart: engineStart,
    pdfiumStages,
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
