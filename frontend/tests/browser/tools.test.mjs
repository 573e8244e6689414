// The built web UI in chromium with the document-server double: files
// uploaded through a tool's Files step, then Merge, Split and Extract Pages
// run on the double's real PDF work, their results shown with real
// thumbnails; the tools' paths followed back and forward.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from 'pdf-lib';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { startDocumentServer } from './support/documentServer.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

async function pdfOf(name, pageCount) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pageCount; i++) {
    const page = document.addPage([300, 400]);
    page.drawText(`${name} page ${i}`, { x: 30, y: 350, size: 18, font });
    page.drawRectangle({ x: 30, y: 30, width: 120, height: 160, borderWidth: 3 });
  }
  return { name: `${name}.pdf`, mimeType: 'application/pdf', buffer: Buffer.from(await document.save()) };
}

describe('page tools against the document server', { timeout: 180000 }, () => {
  let browser, site, server, shell, opened;

  before(async () => {
    [browser, site, server] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), startDocumentServer()]);
    shell = new TestShell({ backendPort: server.port });
    opened = await openWebUi(browser, site, shell);
    await opened.page.locator('[data-testid="app-frame"]').waitFor({ timeout: 45000 });
  });
  after(async () => {
    await opened?.context.close();
    await browser?.close();
    await site?.close();
    await server?.close();
  });

  const page = () => opened.page;
  const context = () => `page log:\n${opened.log.join('\n')}`;
  const posts = (path) => server.requests().filter((request) => request.method === 'POST' && request.path === path);
  const fields = (request) => request.form.map((part) => (part.fileName ? [part.name, part.fileName] : [part.name, part.value]));

  /** Opens a tool from the picker; while another tool's screen shows, the tool is found by searching `query`. */
  async function openTool(id, query) {
    if (query) await page().getByTestId('tool-search').fill(query);
    // A tool is a link once the server is ready and its endpoint known to be on.
    const button = page().getByTestId(`tool-button-${id}`);
    await button.and(page().locator('a')).waitFor({ timeout: 45000 });
    await button.click();
    await page().getByTestId(`tool-flow-${id}`).waitFor();
  }

  async function run() {
    const execute = page().getByTestId('execute-button');
    await page().waitForFunction(() => {
      const button = document.querySelector('[data-testid="execute-button"]');
      return button && !button.disabled;
    }, null, { timeout: 30000 });
    await execute.click();
    await page().getByTestId('review-step').waitFor({ timeout: 60000 }).catch((error) => {
      error.message += `\n${context()}`;
      throw error;
    });
  }

  /** The Review step's picture is drawn from the result by the page's own PDF engine. */
  async function assertRealThumbnail() {
    const picture = page().getByTestId('review-thumbnail');
    await picture.waitFor({ timeout: 30000 });
    const { src, width } = await picture.evaluate(async (image) => {
      if (!image.complete) await new Promise((resolve) => image.addEventListener('load', resolve, { once: true }));
      return { src: image.src, width: image.naturalWidth };
    });
    assert.match(src, /^(data:image\/|blob:)/);
    assert.ok(width > 20, `thumbnail width ${width}`);
  }

  /** The names of the Review step's results, stepping through its carousel. */
  const resultNames = async () => {
    const results = page().getByTestId('review-results');
    const position = results.getByTestId('review-position');
    const count = (await position.count()) > 0 ? Number((await position.textContent()).split(' ').at(-1)) : 1;
    const names = [];
    for (let i = 1; i <= count; i++) {
      if (i > 1) {
        await results.getByRole('button', { name: 'Next', exact: true }).click();
        await position.filter({ hasText: new RegExp(`^${i} of ${count}$`) }).waitFor();
      }
      names.push(await results.getByTestId('review-file-name').textContent());
    }
    return names;
  };

  test('Merge joins two uploaded PDFs in selection order', async () => {
    await openTool('merge');
    assert.equal(new URL(page().url()).pathname, '/merge');
    await page().getByTestId('tool-upload-input').setInputFiles([await pdfOf('alpha', 2), await pdfOf('beta', 3)]);
    await page().getByTestId('files-step-selection').filter({ hasText: '2 files selected' }).waitFor();
    await run();
    await assertRealThumbnail();
    assert.deepEqual(await resultNames(), ['merged_alpha.pdf']);
    const [merge] = posts('/api/v1/general/merge-pdfs');
    assert.deepEqual(
      fields(merge).map(([name, value]) => (name === 'clientFileIds' ? [name, JSON.parse(value).length] : [name, value])),
      [
        ['fileInput', 'alpha.pdf'],
        ['fileInput', 'beta.pdf'],
        ['clientFileIds', 2],
        ['sortType', 'orderProvided'],
        ['removeCertSign', 'false'],
        ['generateToc', 'false'],
      ],
    );
  });

  test('Split by page count unpacks the ZIP answer into three results', async () => {
    await openTool('split', 'split');
    assert.equal(new URL(page().url()).pathname, '/split');
    // The merged file (5 pages) is still the selection.
    await page().getByTestId('files-step-selection').filter({ hasText: 'merged_alpha.pdf' }).waitFor();
    await page().getByTestId('split-method-byPageCount').click();
    await page().getByLabel('Pages per File').fill('2');
    await run();
    await assertRealThumbnail();
    const names = await resultNames();
    assert.equal(names.length, 3, names.join(', '));
    assert.ok(names.every((name) => name.endsWith('.pdf')), names.join(', '));
    const [split] = posts('/api/v1/general/split-by-size-or-count');
    assert.deepEqual(fields(split), [
      ['fileInput', 'merged_alpha.pdf'],
      ['splitType', '1'],
      ['splitValue', '2'],
    ]);
  });

  test('Extract Pages sends the explicit pages of each file; a text leaving none sends nothing', async () => {
    await openTool('extractPages', 'extract pages');
    await page().getByTestId('files-step-selection').filter({ hasText: '3 files selected' }).waitFor();
    await page().getByTestId('extract-pages-input').fill('9-12');
    await page().waitForFunction(() => !document.querySelector('[data-testid="execute-button"]')?.disabled, null, { timeout: 30000 });
    await page().getByTestId('execute-button').click();
    await page().getByTestId('review-error').filter({ hasText: 'Failed to extract pages' }).waitFor({ timeout: 30000 });
    assert.equal(posts('/api/v1/general/rearrange-pages').length, 0);

    await page().getByTestId('extract-pages-input').fill('odd & 1-10');
    await run();
    await assertRealThumbnail();
    const sent = posts('/api/v1/general/rearrange-pages').map((request) => fields(request)[1]);
    // Pages of 2, 2 and 1: the odd ones.
    assert.deepEqual(sent, [
      ['pageNumbers', '1'],
      ['pageNumbers', '1'],
      ['pageNumbers', '1'],
    ]);
    const names = await resultNames();
    assert.equal(names.length, 3);
    assert.ok(names.every((name) => name.endsWith('_extracted_pages.pdf')), names.join(', '));
  });

  test('back and forward follow the tools by their paths', async () => {
    await page().goBack();
    await page().getByTestId('tool-flow-split').waitFor();
    assert.equal(new URL(page().url()).pathname, '/split');
    await page().goBack();
    await page().getByTestId('tool-flow-merge').waitFor();
    await page().goForward();
    await page().getByTestId('tool-flow-split').waitFor();
    await page().goForward();
    await page().getByTestId('tool-flow-extractPages').waitFor();
    assert.equal(new URL(page().url()).pathname, '/extract-pages');
    // A reload of a tool's path is served by the SPA fallback and opens the tool again.
    await page().reload();
    await page().getByTestId('tool-flow-extractPages').waitFor({ timeout: 45000 });
  });
});
