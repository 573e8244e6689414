// The viewer's annotation layer in chromium over the built web UI with the
// real framework and PDFium: a square's colour changed through the
// annotation menu, undone and redone with the keys; a stamp deleted with
// Backspace and brought back by undo with its own picture; the edits applied
// as a new version whose /Annots are read back with pdf-lib.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const require = createRequire(import.meta.url);
const { PDFDocument, PDFName, PDFRawStream, PDFDict, PDFArray, PDFNumber, StandardFonts } = require('pdf-lib');

// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };

const PAGE = { width: 400, height: 500 };
const SQUARE = { x: 60, y: 300, width: 120, height: 80 };
const STAMP = { x: 220, y: 300, width: 80, height: 80 };
/** 4 × 4 RGB pixels: a pattern that survives only if the very picture comes back. */
const PIXELS = Buffer.from(Array.from({ length: 16 }, (_, i) => [i * 15, 255 - i * 15, (i % 4) * 80]).flat());

async function annotatedPdf() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([PAGE.width, PAGE.height]);
  page.drawText('Annotated page', { x: 40, y: 450, size: 20, font });
  const ctx = doc.context;
  const image = ctx.register(
    ctx.stream(zlib.deflateSync(PIXELS), { Type: 'XObject', Subtype: 'Image', Width: 4, Height: 4, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'FlateDecode' }),
  );
  const appearance = ctx.register(
    ctx.stream(`q ${STAMP.width} 0 0 ${STAMP.height} 0 0 cm /Im0 Do Q`, {
      Type: 'XObject',
      Subtype: 'Form',
      BBox: [0, 0, STAMP.width, STAMP.height],
      Resources: { XObject: { Im0: image } },
    }),
  );
  const rect = (r) => [r.x, r.y, r.x + r.width, r.y + r.height];
  const square = ctx.obj({ Type: 'Annot', Subtype: 'Square', Rect: rect(SQUARE), C: [0, 0, 1], IC: [1, 1, 0], Border: [0, 0, 2], NM: 'square-1' });
  const stamp = ctx.obj({ Type: 'Annot', Subtype: 'Stamp', Rect: rect(STAMP), NM: 'stamp-1', F: 4, AP: { N: appearance } });
  page.node.set(PDFName.of('Annots'), ctx.obj([ctx.register(square), ctx.register(stamp)]));
  return Buffer.from(await doc.save());
}

function annotsOf(doc) {
  const annots = doc.getPages()[0].node.lookup(PDFName.of('Annots'), PDFArray);
  return annots ? annots.asArray().map((ref) => doc.context.lookup(ref, PDFDict)) : [];
}

const subtype = (annot) => annot.get(PDFName.of('Subtype'))?.toString();
const numbers = (array) => array?.asArray().map((n) => (n instanceof PDFNumber ? n.asNumber() : NaN));

/** Every image XObject reachable from a form's resources, decoded. */
function imagesIn(doc, form, seen = new Set()) {
  const found = [];
  const resources = form.dict.lookup(PDFName.of('Resources'), PDFDict);
  const xobjects = resources?.lookup(PDFName.of('XObject'), PDFDict);
  for (const [, ref] of xobjects?.entries() ?? []) {
    const stream = doc.context.lookup(ref);
    if (!(stream instanceof PDFRawStream) || seen.has(stream)) continue;
    seen.add(stream);
    const kind = stream.dict.get(PDFName.of('Subtype'))?.toString();
    if (kind === '/Image') {
      const filter = stream.dict.get(PDFName.of('Filter'))?.toString();
      const bytes = Buffer.from(stream.getContents());
      found.push({
        width: stream.dict.lookup(PDFName.of('Width'), PDFNumber).asNumber(),
        height: stream.dict.lookup(PDFName.of('Height'), PDFNumber).asNumber(),
        pixels: filter === '/FlateDecode' ? zlib.inflateSync(bytes) : bytes,
      });
    } else if (kind === '/Form') found.push(...imagesIn(doc, stream, seen));
  }
  return found;
}

describe('the annotation layer in chromium', { timeout: 300000 }, () => {
  let browser, site, fixture;

  before(async () => {
    [browser, site, fixture] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), annotatedPdf()]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });

  test('edits a square through the menu with undo and redo, brings a deleted stamp back with its picture, and applies', async () => {
    const shell = new TestShell({ backendPort: null });
    const writes = [];
    shell.handle('plugin:dialog|save', ({ options }) => `/home/user/Saved/${options?.defaultPath ?? 'unnamed'}`);
    shell.handle('plugin:fs|write_file', ({ path }, call) => {
      writes.push({ path, bytes: Buffer.from(call.bytes ?? []) });
      return null;
    });
    // Until the shared harness keeps the first-start welcome out of the way, this test marks it seen.
    const beforeLoad = (p) =>
      p.addInitScript(() => {
        localStorage.setItem('onboarding::completed', 'true');
        localStorage.setItem('quorvanepdf_preferences', JSON.stringify({ hasCompletedOnboarding: true, hasSeenIntroOnboarding: true, hasSeenCookieBanner: true }));
      });
    const { context, page, log } = await openWebUi(browser, site, shell, { beforeLoad });
    const logText = () => `page log:\n${log.join('\n')}`;
    const waitForLog = async (text) => {
      const deadline = Date.now() + WAIT.timeout;
      while (!log.some((line) => line.includes(text))) {
        if (Date.now() > deadline) assert.fail(`no "${text}" in the ${logText()}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    try {
      await page.getByTestId('landing-dropzone').waitFor(WAIT);
      const transfer = await page.evaluateHandle((data) => {
        const t = new DataTransfer();
        t.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'annotated.pdf', { type: 'application/pdf', lastModified: 1 }));
        return t;
      }, fixture.toString('base64'));
      for (const type of ['dragenter', 'dragover', 'drop']) await page.dispatchEvent('[data-testid="landing-dropzone"]', type, { dataTransfer: transfer });
      await page.locator('[data-page-index="0"] img').first().waitFor(WAIT);

      // Annotation editing on: the layer draws the page's annotations.
      await page.getByTestId('rail-viewer-annotations').click();
      await page.locator('[data-annotation-page="0"]').waitFor(WAIT);

      const pageBox = async () => page.locator('[data-page-index="0"]').boundingBox();
      const centreOf = async (r) => {
        const box = await pageBox();
        const scale = box.width / PAGE.width;
        return { x: box.x + (r.x + r.width / 2) * scale, y: box.y + (PAGE.height - r.y - r.height / 2) * scale };
      };
      const menu = page.getByRole('toolbar', { name: 'Annotation' });

      // The square: stroke colour red through the menu, then undo and redo.
      let at = await centreOf(SQUARE);
      await page.mouse.click(at.x, at.y);
      await menu.waitFor(WAIT);
      const strokeSwatch = menu.getByRole('button', { name: 'Stroke colour' }).locator('.annotation-menu__swatch');
      const strokeShown = () => strokeSwatch.evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.equal(await strokeShown(), 'rgb(0, 0, 255)', logText());
      await menu.getByRole('button', { name: 'Stroke colour' }).click();
      await page.getByRole('button', { name: '#ff0000' }).click();
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[aria-label="Stroke colour"] .annotation-menu__swatch')).backgroundColor === 'rgb(255, 0, 0)', null, WAIT);
      await page.mouse.move(at.x, at.y - 60);
      await page.keyboard.press('Control+z');
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[aria-label="Stroke colour"] .annotation-menu__swatch')).backgroundColor === 'rgb(0, 0, 255)', null, WAIT);
      await page.keyboard.press('Control+y');
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[aria-label="Stroke colour"] .annotation-menu__swatch')).backgroundColor === 'rgb(255, 0, 0)', null, WAIT);

      // The stamp: Backspace deletes it, undo brings it back with the same picture.
      at = await centreOf(STAMP);
      await page.mouse.click(at.x, at.y);
      await menu.getByRole('button', { name: 'Delete' }).waitFor(WAIT);
      await page.keyboard.press('Backspace');
      await menu.waitFor({ state: 'detached', ...WAIT });
      await page.keyboard.press('Control+z');
      await waitForLog('[AnnotationLayer] Stamp image restored');

      // Apply: a new version replaces the file; save it and read it back.
      const oldLayer = await page.locator('[data-annotation-page="0"]').elementHandle();
      await page.keyboard.press('Control+s');
      await oldLayer.waitForElementState('hidden', WAIT);
      await page.locator('[data-page-index="0"] img').first().waitFor(WAIT);
      // (Ctrl+S also saves the workbench's files to disk as they were; the rail's save comes after.)
      const before = writes.length;
      await page.getByTestId('rail-save').click();
      const deadline = Date.now() + WAIT.timeout;
      while (writes.length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(writes.length, before + 1, logText());

      if (process.env.QPDF_SHOT) require('node:fs').writeFileSync(`${process.env.QPDF_SHOT}.pdf`, writes.at(-1).bytes);
      const saved = await PDFDocument.load(writes.at(-1).bytes);
      const annots = annotsOf(saved);
      const squares = annots.filter((a) => subtype(a) === '/Square');
      const stamps = annots.filter((a) => subtype(a) === '/Stamp');
      assert.equal(squares.length, 1, logText());
      assert.deepEqual(numbers(squares[0].lookup(PDFName.of('C'), PDFArray)), [1, 0, 0]);
      assert.equal(stamps.length, 1, logText());
      const normal = stamps[0].lookup(PDFName.of('AP'), PDFDict).lookup(PDFName.of('N'));
      const pictures = imagesIn(saved, normal);
      assert.equal(pictures.length, 1, 'one picture in the stamp');
      assert.deepEqual({ width: pictures[0].width, height: pictures[0].height }, { width: 4, height: 4 });
      assert.ok(pictures[0].pixels.equals(PIXELS), 'the same pixels as the original picture');
    } catch (error) {
      if (process.env.QPDF_SHOT) {
        await page.screenshot({ path: process.env.QPDF_SHOT });
        require('node:fs').writeFileSync(`${process.env.QPDF_SHOT}.log`, logText());
      }
      throw error;
    } finally {
      await context.close();
    }
  });
});
