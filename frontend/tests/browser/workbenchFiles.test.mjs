// The file editor and the file manager in chromium, inside the workbench's
// real providers with the page's own database and the real PDF engines:
// files dropped on the editor and on the file manager open as cards (broken
// ones as placeholders), a card dragged onto another lands behind a later
// card and in front of an earlier one, and closed files stay stored.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { build } from 'vite';

import { launchChromium } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const frontend = path.resolve(import.meta.dirname, '../..');

async function pdfBytes(pages) {
  const document = await PDFDocument.create();
  for (let i = 0; i < pages; i++) document.addPage([300, 400]);
  return Buffer.from(await document.save());
}

describe('the file editor and the file manager in chromium', { timeout: 180000 }, () => {
  let browser, site, context, page, outDir, shell;
  const log = [];

  before(async () => {
    outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-workbench-files-'));
    await build({
      configFile: path.join(frontend, 'vite.config.ts'),
      root: path.join(import.meta.dirname, 'workbench-files'),
      publicDir: path.join(frontend, 'public'),
      logLevel: 'error',
      build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 100000 },
    });
    [browser, site] = await Promise.all([launchChromium(), serveFolder(outDir)]);
    context = await browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.on('console', (message) => log.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => log.push(`uncaught: ${error.stack ?? error.message}`));
    shell = new TestShell();
    await shell.attach(page);
    await page.goto(`${site.url}/`);
    await page.waitForFunction(() => window.workbenchReady === true, null, { timeout: 60000 });
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await site?.close();
    if (outDir) fs.rmSync(outDir, { recursive: true, force: true });
  });

  const pageLog = () => `page log:\n${log.join('\n')}`;
  const cardNames = () => page.getByTestId('file-card-name').allTextContents();

  /** Drops files (name → bytes) on the element as the browser does: drag enter, over, drop. */
  async function drop(selector, files) {
    const entries = Object.entries(files).map(([name, bytes]) => [name, bytes.toString('base64')]);
    const transfer = await page.evaluateHandle((list) => {
      const data = new DataTransfer();
      for (const [name, base64] of list) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], name, { type: 'application/pdf', lastModified: 1 }));
      }
      return data;
    }, entries);
    const target = page.locator(selector);
    for (const type of ['dragenter', 'dragover', 'drop']) await target.dispatchEvent(type, { dataTransfer: transfer });
  }

  /** Drags a card by the pointer onto another card's middle. */
  async function dragCard(from, to) {
    const source = page.getByTestId('file-card').filter({ has: page.getByTestId('file-card-name').getByText(from, { exact: true }) });
    const target = page.getByTestId('file-card').filter({ has: page.getByTestId('file-card-name').getByText(to, { exact: true }) });
    const a = await source.boundingBox();
    const b = await target.boundingBox();
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2 + 20, a.y + a.height / 2 + 20, { steps: 4 });
    await source.and(page.locator('[data-dragging]')).waitFor();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 20 });
    await page.mouse.up();
  }

  async function expectCards(names) {
    await page
      .waitForFunction(
        (expected) => JSON.stringify([...document.querySelectorAll('[data-testid="file-card-name"]')].map((e) => e.textContent)) === expected,
        JSON.stringify(names),
        { timeout: 30000 },
      )
      .catch(async (error) => {
        error.message += `\ncards: ${JSON.stringify(await cardNames())}\n${pageLog()}`;
        throw error;
      });
  }

  test('files dropped on the file editor open as cards, in order, selected', async () => {
    await drop('[data-testid="file-editor"]', { 'a.pdf': await pdfBytes(1), 'b.pdf': await pdfBytes(2), 'c.pdf': await pdfBytes(3) });
    await expectCards(['a.pdf', 'b.pdf', 'c.pdf']);
    await page.getByText('Added 3 file(s)').waitFor();
    assert.equal(await page.locator('[data-testid="file-card"][data-selected]').count(), 3, pageLog());
    // The real engines read the page counts.
    await page.getByTestId('file-card-meta').filter({ hasText: '3 Pages' }).waitFor({ timeout: 60000 });
  });

  test('a card dragged onto a later card lands behind it, onto an earlier card in front of it', async () => {
    await dragCard('a.pdf', 'c.pdf');
    await expectCards(['b.pdf', 'c.pdf', 'a.pdf']);
    await page.getByText('File reordered').first().waitFor();
    await dragCard('a.pdf', 'b.pdf');
    await expectCards(['a.pdf', 'b.pdf', 'c.pdf']);
    assert.deepEqual(
      await page.evaluate(() => window.workbench.files.getQuorvaneFileStubs().map((stub) => stub.name)),
      ['a.pdf', 'b.pdf', 'c.pdf'],
    );
  });

  test('a broken and an empty PDF open as placeholder cards, and close after asking', async () => {
    await drop('[data-testid="file-editor"]', { 'broken.pdf': Buffer.from('%PDF-1.7 nothing'), 'empty.pdf': Buffer.alloc(0) });
    await expectCards(['a.pdf', 'b.pdf', 'c.pdf', 'broken.pdf', 'empty.pdf']);
    for (const name of ['broken.pdf', 'empty.pdf']) {
      const card = page.getByTestId('file-card').filter({ has: page.getByTestId('file-card-name').getByText(name, { exact: true }) });
      await card.locator('.file-editor-card-preview img').waitFor({ timeout: 60000 });
      await card.getByRole('button', { name: `Actions for ${name}` }).click();
      await page.getByRole('menuitem', { name: 'Close' }).click();
      await page.getByText('Are you sure you want to close this file?').waitFor();
      await page.getByRole('button', { name: 'Close File' }).click();
      await page.getByText(`Closed ${name}`).waitFor();
    }
    await expectCards(['a.pdf', 'b.pdf', 'c.pdf']);
  });

  test('files dropped on the file manager open in the workbench and are listed in Recent', async () => {
    await page.evaluate(() => window.workbench.modal.openFilesModal());
    await page.getByTestId('file-manager').waitFor();
    await page.getByTestId('file-manager-row').nth(2).waitFor();
    await drop('[data-testid="file-manager"]', { 'd.pdf': await pdfBytes(1) });
    await page.getByTestId('file-manager').waitFor({ state: 'detached' });
    await expectCards(['a.pdf', 'b.pdf', 'c.pdf', 'd.pdf']);

    await page.evaluate(() => window.workbench.modal.openFilesModal());
    await page.getByTestId('file-manager-row').nth(5).waitFor();
    const listed = await page.getByTestId('file-manager-name').allTextContents();
    // The closed files stay stored, no longer open.
    assert.deepEqual([...listed].sort(), ['a.pdf', 'b.pdf', 'broken.pdf', 'c.pdf', 'd.pdf', 'empty.pdf'], pageLog());
    assert.equal(await page.getByText('Active', { exact: true }).count(), 4);
    await page.keyboard.press('Escape');
    await page.getByTestId('file-manager').waitFor({ state: 'detached' });
  });
});
