// The PDF engines in chromium with the real rendering library and the real
// PDFium engine, on fixture PDFs: thumbnails, page metadata, quick checks and
// the viewer's engine, every file they need served by the page's own origin.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { build } from 'vite';

import { launchChromium } from './support/browser.mjs';
import { makeFixtures } from './support/pdfFixtures.mjs';
import { serveFolder } from './support/staticServer.mjs';

const frontend = path.resolve(import.meta.dirname, '../..');

describe('the PDF engines in chromium', { timeout: 180000 }, () => {
  let browser, site, context, page, fixtures, outDir;
  const requests = [];
  const workers = [];
  const log = [];

  before(async () => {
    outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-engines-page-'));
    await build({
      configFile: path.join(frontend, 'vite.config.ts'),
      root: path.join(import.meta.dirname, 'engines'),
      logLevel: 'error',
      build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 100000 },
    });
    [browser, site, fixtures] = await Promise.all([launchChromium(), serveFolder(outDir), makeFixtures()]);
    context = await browser.newContext();
    page = await context.newPage();
    page.on('request', (request) => requests.push(request.url()));
    page.on('worker', (worker) => workers.push(worker.url()));
    page.on('console', (message) => log.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => log.push(`uncaught: ${error.stack ?? error.message}`));
    await page.goto(`${site.url}/`);
    await page.waitForFunction(() => window.enginesReady === true);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await site?.close();
    if (outDir) fs.rmSync(outDir, { recursive: true, force: true });
  });

  const pageLog = () => `page log:\n${log.join('\n')}`;
  /** Runs `fn` in the page with the named fixture as a File (PDF type unless given). */
  const withFile = (name, fn, { type = 'application/pdf', fileName = `${name}.pdf`, extra = null } = {}) =>
    page.evaluate(
      async ({ source, base64, type, fileName, extra }) => {
        const file = new File([window.fromBase64(base64)], fileName, { type });
        return new Function('file', 'extra', `return (${source})(file, extra);`)(file, extra);
      },
      { source: fn.toString(), base64: fixtures[name].toString('base64'), type, fileName, extra },
    );

  test('file thumbnails show page 1 as stored, rotation and orientation included', async () => {
    const sizes = {};
    for (const name of ['plain', 'rotated', 'landscape', 'hugePage', 'large']) {
      sizes[name] = await withFile(name, async (file) =>
        window.imageOf(await window.engines.generateThumbnailForFile(file)),
      );
    }
    assert.deepEqual(
      sizes,
      {
        plain: { type: 'image/png', width: 595, height: 842 },
        rotated: { type: 'image/png', width: 792, height: 612 },
        landscape: { type: 'image/png', width: 842, height: 595 },
        // Drawn within what a canvas holds: 16 Mpx.
        hugePage: { type: 'image/png', width: 4096, height: 4096 },
        // Over 2 MiB, its cross-reference table lies past the first 2 MiB.
        large: { type: 'image/png', width: 595, height: 842 },
      },
      pageLog(),
    );
    // The larger file was read in ranges from its first 2 MiB, not retried whole.
    assert.ok(!log.some((line) => line.includes('PDF structure issue')), pageLog());
  });

  test('page metadata lists every page unrotated, with its own rotation', async () => {
    const metadata = await withFile('rotated', async (file) => {
      const { thumbnail, ...rest } = await window.engines.generateThumbnailWithMetadata(file);
      const unrotated = await window.engines.generateThumbnailWithMetadata(file, false);
      return { ...rest, thumbnail: await window.imageOf(thumbnail), unrotated: await window.imageOf(unrotated.thumbnail) };
    });
    const letter = { width: 612, height: 792 };
    assert.deepEqual(metadata, {
      pageCount: 3,
      pageRotations: [90, 0, 270],
      pageDimensions: [letter, letter, letter],
      thumbnail: { type: 'image/png', width: 792, height: 612 },
      unrotated: { type: 'image/png', width: 612, height: 792 },
    });
  });

  test('encrypted, truncated and renamed files end in placeholders or metadata, never in a rejection', async () => {
    const outcomes = {};
    for (const name of ['userPassword', 'ownerOnly', 'truncated']) {
      outcomes[name] = await withFile(name, async (file) => {
        const { thumbnail, ...rest } = await window.engines.generateThumbnailWithMetadata(file);
        return {
          ...rest,
          thumbnail: await window.imageOf(thumbnail),
          plain: await window.imageOf(await window.engines.generateThumbnailForFile(file)),
          analysis: await window.engines.FileAnalyzer.quickPDFAnalysis(file),
          valid: await window.engines.FileAnalyzer.isValidPDF(file),
        };
      });
    }
    const placeholder = { type: 'image/png', width: 120, height: 150 };
    assert.deepEqual(
      outcomes.userPassword,
      {
        pageCount: 1,
        isEncrypted: true,
        thumbnail: placeholder,
        plain: placeholder,
        analysis: { pageCount: 0, isEncrypted: true, isCorrupted: false },
        valid: true,
      },
      pageLog(),
    );
    // Protected only against changes: it opens, and is drawn.
    assert.deepEqual(outcomes.ownerOnly.analysis, { pageCount: 3, isEncrypted: true, isCorrupted: false });
    assert.equal(outcomes.ownerOnly.pageCount, 3);
    assert.deepEqual(outcomes.ownerOnly.thumbnail, { type: 'image/png', width: 595, height: 842 });
    // Half a file: whatever the library recovers, the answer is a picture.
    assert.equal(outcomes.truncated.thumbnail.type, 'image/png');
    assert.equal(outcomes.truncated.valid, true);

    const renamed = await withFile(
      'plain',
      async (file) => ({
        thumbnail: await window.imageOf(await window.engines.generateThumbnailForFile(file)),
        valid: await window.engines.FileAnalyzer.isValidPDF(file),
      }),
      { type: 'text/plain', fileName: 'notes.txt' },
    );
    assert.deepEqual(renamed, { thumbnail: placeholder, valid: false });
    assert.deepEqual(await page.evaluate(() => window.engines.pdfWorkerManager.getWorkerStats()), {
      active: 0,
      max: 10,
      total: 0,
    });
  });

  test('a large file cut short in its trailer: read in ranges or whole, the same pages', async () => {
    const outcome = await withFile('largeTruncated', async (file) => {
      const { thumbnail, ...rest } = await window.engines.generateThumbnailWithMetadata(file);
      const whole = await window.engines.pdfWorkerManager.createDocument(await file.arrayBuffer());
      const wholePages = whole.numPages;
      await window.engines.pdfWorkerManager.destroyDocument(whole);
      return {
        ...rest,
        thumbnail: await window.imageOf(thumbnail),
        plain: await window.imageOf(await window.engines.generateThumbnailForFile(file)),
        analysis: await window.engines.FileAnalyzer.quickPDFAnalysis(file),
        wholePages,
      };
    });
    const a4 = { width: 595, height: 842 };
    const picture = { type: 'image/png', ...a4 };
    assert.deepEqual(
      outcome,
      {
        pageCount: 2,
        pageRotations: [0, 0],
        pageDimensions: [a4, a4],
        thumbnail: picture,
        plain: picture,
        analysis: { pageCount: 2, isEncrypted: false, isCorrupted: false },
        wholePages: 2,
      },
      pageLog(),
    );
    // The ranged reads found the pages themselves, without a retry on the whole file.
    assert.ok(!log.some((line) => line.includes('largeTruncated.pdf')), pageLog());
  });

  test('page thumbnails are JPEGs at the asked scale, unrotated', async () => {
    const results = await withFile('rotated', async (file) => {
      // From the bytes, and from the File itself.
      const sides = [];
      for (const source of [await file.arrayBuffer(), file]) {
        const results = await window.engines.thumbnailService.generateThumbnails('rotated-fixture', source, [1, 2, 3], {
          scale: 0.5,
          quality: 0.8,
        });
        sides.push(
          await Promise.all(results.map(async (r) => ({ page: r.pageNumber, success: r.success, ...(await window.imageOf(r.thumbnail)) }))),
        );
      }
      return sides;
    });
    const expected = [1, 2, 3].map((page) => ({ page, success: true, type: 'image/jpeg', width: 306, height: 396 }));
    assert.deepEqual(results, [expected, expected]);
  });

  test('the viewer engine runs PDFium in a worker from the page origin and opens plain and encrypted PDFs', async () => {
    const outcome = await withFile(
      'rotated',
      async (file, locked) => {
        const engine = await window.engines.loadPdfiumEngine();
        try {
          const content = await window.engines.readDocumentBytes(file);
          const read = content.byteLength === file.size;
          const document = await engine.openDocumentBuffer({ id: 'rotated', content }).toPromise();
          const image = await engine.renderPage(document, document.pages[0], { scaleFactor: 0.5 }).toPromise();
          const bytes = window.fromBase64(locked);
          const refused = await engine
            .openDocumentBuffer({ id: 'locked', content: bytes.slice().buffer })
            .toPromise()
            .then(
              () => 'opened',
              (error) => error.reason?.code ?? String(error),
            );
          const unlocked = await engine
            .openDocumentBuffer({ id: 'unlocked', content: bytes.slice().buffer }, { password: 'secret' })
            .toPromise();
          return {
            pageCount: document.pageCount,
            // The bytes were read whole and moved into the worker, not copied.
            bytes: { read, leftBehind: content.byteLength },
            firstPage: { size: document.pages[0].size, rotation: document.pages[0].rotation },
            image: { type: image.type, nonEmpty: image.size > 0 },
            refused,
            unlockedPages: unlocked.pageCount,
          };
        } finally {
          window.engines.disposePdfiumEngine(engine);
        }
      },
      { extra: fixtures.userPassword.toString('base64') },
    );
    assert.equal(outcome.pageCount, 3, pageLog());
    assert.deepEqual(outcome.bytes, { read: true, leftBehind: 0 });
    // PDFium gives the page's size as shown, turned a quarter.
    assert.deepEqual(outcome.firstPage.size, { width: 792, height: 612 });
    assert.equal(outcome.firstPage.rotation, 1);
    assert.equal(outcome.image.nonEmpty, true);
    assert.notEqual(outcome.refused, 'opened');
    assert.equal(outcome.unlockedPages, 3);
  });

  test('the engines fetched nothing from outside and ran real workers', () => {
    const outside = requests.filter((url) => !url.startsWith(site.url) && !url.startsWith('blob:') && !url.startsWith('data:'));
    assert.deepEqual(outside, []);
    assert.ok(requests.some((url) => url.endsWith('/pdfium/pdfium.wasm')), 'the engine file came from /pdfium/');
    const libraryWorkers = workers.filter((url) => /\/assets\/pdf\.worker\.min-[\w-]+\.mjs$/.test(url));
    assert.ok(libraryWorkers.length > 0, `the rendering library ran in its worker: ${workers.join(', ')}`);
    // Tens of documents, some refused for a password or a broken structure,
    // were opened one after another: a worker served the next ones.
    assert.ok(libraryWorkers.length <= 2, `${libraryWorkers.length} workers for the rendering library`);
    assert.ok(workers.some((url) => url.startsWith('blob:')), 'PDFium ran in its worker');
  });
});
