// The viewer's annotation layer in chromium over the built web UI with the
// real framework and PDFium: a square's colour changed through the
// annotation menu, undone and redone with the keys; a stamp deleted with
// Backspace and brought back by undo with its own picture; the edits applied
// as a new version whose /Annots are read back with pdf-lib.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, dropOnLanding, launchChromium, openWebUi, recordSaves } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const require = createRequire(import.meta.url);
const { PDFDocument, PDFName, PDFRawStream, PDFDict, PDFArray, PDFNumber, PDFString, PDFHexString, StandardFonts } = require('pdf-lib');

// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };

const PAGE = { width: 400, height: 500 };
const SQUARE = { x: 60, y: 300, width: 120, height: 80 };
const STAMP = { x: 220, y: 300, width: 80, height: 80 };
const NOTE = { x: 60, y: 150, width: 160, height: 60 };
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
  const note = ctx.obj({
    Type: 'Annot',
    Subtype: 'FreeText',
    Rect: rect(NOTE),
    Contents: PDFString.of('First words'),
    DA: PDFString.of('/Helv 12 Tf 0 0 0 rg'),
    NM: 'text-1',
  });
  page.node.set(PDFName.of('Annots'), ctx.obj([ctx.register(square), ctx.register(stamp), ctx.register(note)]));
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

const SECRET = 'Zanzibar';
const SECOND_SECRET = 'Kilimanjaro';

/** A page with a word to redact on one line and a line to keep. */
async function redactionPdf() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([PAGE.width, PAGE.height]);
  page.drawText('Keep this line', { x: 40, y: 440, size: 20, font });
  page.drawText(`Code ${SECRET}`, { x: 40, y: 300, size: 20, font });
  page.drawText(`Place ${SECOND_SECRET}`, { x: 40, y: 200, size: 20, font });
  return Buffer.from(await doc.save());
}

async function pageText(bytes) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await pdfjs.getDocument({ data: new Uint8Array(bytes), useSystemFonts: false, isEvalSupported: false }).promise;
  const content = await (await doc.getPage(1)).getTextContent();
  await doc.destroy();
  return content.items.map((item) => item.str).join(' ');
}

async function dropFile(page, name, bytes) {
  await dropOnLanding(page, bytes, name, WAIT);
  await page.locator('[data-page-index="0"] canvas[data-drawn]').first().waitFor(WAIT);
}

/** Ctrl+S over the viewer applies; the old document goes, the new version is drawn. */
async function applyWithKeys(page) {
  const oldLayer = await page.locator('[data-annotation-page="0"]').elementHandle();
  await page.keyboard.press('Control+s');
  await oldLayer.waitForElementState('hidden', WAIT);
  await page.locator('[data-page-index="0"] canvas[data-drawn]').first().waitFor(WAIT);
}

/** The rail's save writes the shown document; its bytes. (Ctrl+S also saved the workbench's files as they were.) */
async function saveShown(page, writes, logText) {
  const before = writes.length;
  await page.getByTestId('rail-save').click();
  const deadline = Date.now() + WAIT.timeout;
  while (writes.length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.equal(writes.length, before + 1, logText());
  return writes.at(-1).bytes;
}

describe('the annotation layer in chromium', { timeout: 300000 }, () => {
  let browser, site, fixture, redactable;

  before(async () => {
    [browser, site, fixture, redactable] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), annotatedPdf(), redactionPdf()]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });

  async function open() {
    const shell = new TestShell({ backendPort: null });
    const writes = recordSaves(shell);
    const opened = await openWebUi(browser, site, shell);
    const { log } = opened;
    const logText = () => `page log:\n${log.join('\n')}`;
    const waitForLog = async (text) => {
      const deadline = Date.now() + WAIT.timeout;
      while (!log.some((line) => line.includes(text))) {
        if (Date.now() > deadline) assert.fail(`no "${text}" in the ${logText()}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    const pageBox = async () => opened.page.locator('[data-page-index="0"]').boundingBox();
    /** A rectangle in PDF points on page 1 as a screen box. */
    const onScreen = async (r) => {
      const box = await pageBox();
      const scale = box.width / PAGE.width;
      return { left: box.x + r.x * scale, top: box.y + (PAGE.height - r.y - r.height) * scale, width: r.width * scale, height: r.height * scale };
    };
    const centreOf = async (r) => {
      const b = await onScreen(r);
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    };
    return { ...opened, writes, logText, waitForLog, onScreen, centreOf };
  }

  async function failed(v, error) {
    if (process.env.QPDF_SHOT) {
      await v.page.screenshot({ path: process.env.QPDF_SHOT });
      require('node:fs').writeFileSync(`${process.env.QPDF_SHOT}.log`, v.logText());
    }
    throw error;
  }

  test('edits a square through the menu with undo and redo, brings a deleted stamp back with its picture, edits a text box in place, and applies', async () => {
    const v = await open();
    const { page, logText, waitForLog, centreOf } = v;
    try {
      await dropFile(page, 'annotated.pdf', fixture);

      // Annotation editing on: the layer draws the page's annotations.
      await page.getByTestId('rail-viewer-annotations').click();
      await page.locator('[data-annotation-page="0"]').waitFor(WAIT);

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

      // The text box: a click on it once selected edits it in place; Escape cancels, Ctrl+Enter saves.
      at = await centreOf(NOTE);
      await page.mouse.click(at.x, at.y);
      await menu.getByRole('button', { name: 'Edit text' }).waitFor(WAIT);
      await page.mouse.click(at.x, at.y);
      const editor = page.getByRole('textbox', { name: 'Edit text' });
      await editor.waitFor(WAIT);
      assert.equal(await editor.inputValue(), 'First words');
      await editor.fill('Thrown away');
      await editor.press('Escape');
      await editor.waitFor({ state: 'detached', ...WAIT });
      await menu.getByRole('button', { name: 'Edit text' }).click();
      assert.equal(await editor.inputValue(), 'First words');
      await editor.fill('Second <b>words</b>');
      await editor.press('Control+Enter');
      await editor.waitFor({ state: 'detached', ...WAIT });

      // Apply: a new version replaces the file; save it and read it back.
      await applyWithKeys(page);
      const bytes = await saveShown(page, v.writes, logText);
      const saved = await PDFDocument.load(bytes);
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
      const texts = annots.filter((a) => subtype(a) === '/FreeText');
      assert.equal(texts.length, 1, logText());
      const contents = texts[0].get(PDFName.of('Contents'));
      assert.ok(contents instanceof PDFString || contents instanceof PDFHexString);
      assert.equal(contents.decodeText(), 'Second <b>words</b>');
    } catch (error) {
      await failed(v, error);
    } finally {
      await v.context.close();
    }
  });

  test('marked areas are burnt in, one at once from its bar and one when the changes are applied: their words are gone from the new version', async () => {
    const v = await open();
    const { page, logText, onScreen } = v;
    try {
      await dropFile(page, 'redact.pdf', redactable);
      assert.match(await pageText(redactable), new RegExp(`${SECRET}.*${SECOND_SECRET}`));
      await page.locator('.viewer-annotation-controls [aria-label="Redact"]').click();
      await page.locator('[data-redaction-page="0"]').waitFor(WAIT);
      const mark = async (r) => {
        const box = await onScreen(r);
        await page.mouse.move(box.left, box.top);
        await page.mouse.down();
        await page.mouse.move(box.left + box.width / 2, box.top + box.height / 2, { steps: 5 });
        await page.mouse.move(box.left + box.width, box.top + box.height, { steps: 5 });
        await page.mouse.up();
      };
      const markMenu = page.getByRole('toolbar', { name: 'Redaction mark' });
      // The first mark is applied at once from its bar; the second stays pending until the changes are applied.
      await mark({ x: 30, y: 290, width: 250, height: 34 });
      await markMenu.getByRole('button', { name: 'Apply (permanent)' }).click();
      await markMenu.waitFor({ state: 'detached', ...WAIT });
      await mark({ x: 30, y: 190, width: 250, height: 34 });
      await markMenu.waitFor(WAIT);

      await applyWithKeys(page);
      const text = await pageText(await saveShown(page, v.writes, logText));
      assert.doesNotMatch(text, new RegExp(SECRET), logText());
      assert.doesNotMatch(text, new RegExp(SECOND_SECRET), logText());
      assert.match(text, /Keep this line/);
    } catch (error) {
      await failed(v, error);
    } finally {
      await v.context.close();
    }
  });
});
