// The page editor in chromium over the real file context, PDF engines and
// storage: pages dragged and band-moved with the pointer, a 1,000-page
// document with only the rows near the visible area in the page, and zoom.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { build } from 'vite';

import { launchChromium } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';

const frontend = path.resolve(import.meta.dirname, '../..');

async function pdf(count) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= count; i++) {
    const page = document.addPage([300, 400]);
    page.drawText(`page ${i}`, { x: 40, y: 300, size: 32, font });
  }
  return Buffer.from(await document.save()).toString('base64');
}

describe('the page editor in chromium', { timeout: 300000 }, () => {
  let browser, site, outDir, five, thousand;
  let context, page;
  const log = [];

  before(async () => {
    outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-page-editor-'));
    await build({
      configFile: path.join(frontend, 'vite.config.ts'),
      root: path.join(import.meta.dirname, 'pageEditor'),
      publicDir: path.join(frontend, 'public'),
      logLevel: 'error',
      build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 100000 },
    });
    [browser, site, five, thousand] = await Promise.all([launchChromium(), serveFolder(outDir), pdf(5), pdf(1000)]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    if (outDir) fs.rmSync(outDir, { recursive: true, force: true });
  });
  beforeEach(async () => {
    await context?.close();
    log.length = 0;
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.on('console', (message) => log.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => log.push(`uncaught: ${error.stack ?? error.message}`));
    await page.goto(`${site.url}/`);
    await page.waitForFunction(() => window.harnessReady === true);
  });

  const pageLog = () => `page log:\n${log.join('\n')}`;
  const open = async (base64, name = 'doc.pdf') => {
    await page.evaluate((files) => window.harness.addFiles(files), [{ name, base64 }]);
    await page.locator('[data-page-id]').first().waitFor({ timeout: 60000 });
  };
  const order = () => page.$$eval('[data-page-id]', (cards) => cards.map((card) => card.dataset.pageId.replace(/^.*-(\d+)$/, '$1')));
  const card = (n) => page.locator(`[data-page-number="${n}"]`);
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
  };

  /** Presses on the card's picture, moves in small steps to (x, y) and lets go. */
  async function dragTo(locator, x, y) {
    const from = await centre(locator);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 4, from.y + 4, { steps: 2 });
    await page.mouse.move(x, y, { steps: 12 });
    await page.mouse.up();
  }

  test('a page dragged past the 10 px threshold lands in the gap nearest the pointer, and a click toggles', async () => {
    await open(five);
    assert.deepEqual(await order(), ['1', '2', '3', '4', '5'], pageLog());
    // Right half of card 3: after it.
    const three = await centre(card(3));
    await dragTo(card(1), three.box.x + three.box.width * 0.8, three.y);
    await page.waitForFunction(() => document.querySelector('[data-page-number="3"]')?.dataset.pageId.endsWith('-1')).catch(async (error) => {
      throw new Error(`${error.message}: order ${await order()}\n${pageLog()}`);
    });
    assert.deepEqual(await order(), ['2', '3', '1', '4', '5']);
    assert.equal(await page.evaluate(() => window.harness.unsaved()), true);

    // Left of the first card of the second row: before it.
    const four = await centre(card(4));
    await dragTo(card(5), four.box.x - 6, four.y);
    await page.waitForFunction(() => document.querySelector('[data-page-number="4"]')?.dataset.pageId.endsWith('-5'));
    assert.deepEqual(await order(), ['2', '3', '1', '5', '4']);

    // A press that moves less than 10 px is no drag: a click toggles the card's check box.
    const box = card(2).getByRole('checkbox');
    assert.equal(await box.isChecked(), true);
    const two = await centre(card(2));
    await page.mouse.move(two.x, two.y);
    await page.mouse.down();
    await page.mouse.move(two.x + 1, two.y);
    await page.mouse.up();
    await page.waitForFunction(() => !document.querySelector('[data-page-number="2"] input[type=checkbox]').checked);
    assert.deepEqual(await order(), ['2', '3', '1', '5', '4']);
  });

  test('a rubber band marks three pages, and dragging one of them moves all three', async () => {
    await open(five);
    const first = await centre(card(1));
    const third = await centre(card(3));
    // From the empty space above and left of the first card to inside the third.
    await page.mouse.move(first.box.x - 8, first.box.y - 8);
    await page.mouse.down();
    await page.mouse.move(third.x, third.y, { steps: 10 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelectorAll('.qpdf-page-card.is-in-band').length === 3);

    const five_ = await centre(card(5));
    await dragTo(card(2), five_.box.x + five_.box.width * 0.9, five_.y);
    await page.waitForFunction(() => document.querySelector('[data-page-number="1"]')?.dataset.pageId.endsWith('-4'));
    assert.deepEqual(await order(), ['4', '5', '1', '2', '3'], pageLog());
    assert.equal(await page.locator('.qpdf-page-card.is-in-band').count(), 0);

    // Undo puts them back.
    await page.getByRole('button', { name: 'Undo' }).click();
    await page.waitForFunction(() => document.querySelector('[data-page-number="1"]')?.dataset.pageId.endsWith('-1'));
    assert.deepEqual(await order(), ['1', '2', '3', '4', '5']);
  });

  test('1,000 pages: only the rows near the visible area are in the page, and a rotation survives scrolling away', async () => {
    await open(thousand, 'thousand.pdf');
    const scroller = page.getByTestId('page-editor-scroll');
    const columns = await page.$$eval('.qpdf-page-row[data-row="0"] [data-page-id]', (cards) => cards.length);
    const rowHeight = await page.$eval('.qpdf-page-row[data-row="0"]', (row) => row.getBoundingClientRect().height);
    const height = await scroller.evaluate((element) => element.clientHeight);
    const limit = (Math.ceil(height / rowHeight) + 1 + 2 * 8) * columns;
    const countCards = () => page.locator('[data-page-id]').count();
    assert.ok((await countCards()) <= limit, `${await countCards()} cards in the page, at most ${limit} expected`);
    assert.ok(columns >= 1);

    // Rotate page 2 right with its card menu.
    await card(2).hover();
    await card(2).getByRole('button', { name: 'Rotate Right' }).click();
    await page.waitForFunction(() => document.querySelector('[data-page-number="2"]')?.dataset.rotation === '90');

    await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await page.locator('[data-page-number="1000"]').waitFor();
    assert.equal(await card(2).count(), 0, 'page 2 left the page');
    assert.ok((await countCards()) <= limit);

    await scroller.evaluate((element) => (element.scrollTop = 0));
    await card(2).waitFor();
    assert.equal(await card(2).getAttribute('data-rotation'), '90');
    // Its picture is drawn turned.
    await page.waitForFunction(() => document.querySelector('[data-page-number="2"] img')?.style.transform === 'rotate(90deg)', null, {
      timeout: 60000,
    });
  });

  test('Ctrl with + and - zooms while the pointer is over the editor, Ctrl+0 resets, and Ctrl+wheel zooms', async () => {
    await open(five);
    const editor = page.locator('.qpdf-page-editor');
    const zoom = () => editor.getAttribute('data-zoom');
    const before = await card(1).boundingBox();
    // Over the rail, beside the editor.
    await page.mouse.move(1275, 400);
    await page.keyboard.press('Control+Equal');
    assert.equal(await zoom(), '1', 'no zoom with the pointer outside');

    const centreOf = await centre(editor);
    await page.mouse.move(centreOf.x, centreOf.y);
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Equal');
    assert.equal(await zoom(), '1.2');
    const bigger = await card(1).boundingBox();
    assert.ok(bigger.width > before.width * 1.15, `${bigger.width} vs ${before.width}`);
    await page.keyboard.press('Control+Minus');
    assert.equal(await zoom(), '1.1');
    await page.keyboard.press('Control+0');
    assert.equal(await zoom(), '1');
    for (let i = 0; i < 12; i++) await page.keyboard.press('Control+Minus');
    assert.equal(await zoom(), '0.5', 'zoom stops at 0.5');

    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -6);
    await page.mouse.wheel(0, -6);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelector('.qpdf-page-editor').dataset.zoom === '0.6');
  });
});
