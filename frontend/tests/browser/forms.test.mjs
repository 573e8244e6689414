// Form filling in the viewer in chromium over the built web UI with the real
// framework: the fields read locally (pdf-lib) and drawn on pages 1 and 3,
// filled, applied as a new version and downloaded; and the fields read by the
// document-server double while the "Fill Form" tool is selected.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, dropOnLanding, launchChromium, openWebUi, recordSaves } from './support/browser.mjs';
import { startDocumentServer } from './support/documentServer.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const require = createRequire(import.meta.url);
const { PDFDocument, StandardFonts } = require('pdf-lib');

// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };

/** Three pages; "person.name" has widgets on pages 1 and 3, "agree" is a check box on page 1. */
async function formPdf() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const pages = [doc.addPage([400, 500]), doc.addPage([400, 500]), doc.addPage([400, 500])];
  pages.forEach((page, i) => page.drawText(`Page ${i + 1}`, { x: 40, y: 450, size: 20, font }));
  const form = doc.getForm();
  const name = form.createTextField('person.name');
  name.addToPage(pages[0], { x: 60, y: 380, width: 200, height: 24, font });
  name.addToPage(pages[2], { x: 60, y: 380, width: 200, height: 24, font });
  form.createCheckBox('agree').addToPage(pages[0], { x: 60, y: 330, width: 18, height: 18 });
  return Buffer.from(await doc.save());
}

async function valuesOf(bytes) {
  const doc = await PDFDocument.load(bytes);
  const form = doc.getForm();
  return { name: form.getTextField('person.name').getText() ?? '', agree: form.getCheckBox('agree').isChecked() };
}

describe('form filling in chromium', { timeout: 300000 }, () => {
  let browser, site, server, fixture;

  before(async () => {
    [browser, site, server, fixture] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), startDocumentServer(), formPdf()]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    await server?.close();
  });

  async function openFixture() {
    const shell = new TestShell({ backendPort: server.port });
    const writes = recordSaves(shell);
    const opened = await openWebUi(browser, site, shell);
    const { page } = opened;
    await dropOnLanding(page, fixture, 'form.pdf');
    await page.locator('[data-page-index="0"] canvas[data-drawn]').first().waitFor(WAIT);
    const logText = () => `page log:\n${opened.log.join('\n')}`;
    return { ...opened, shell, writes, logText };
  }

  const nameField = (page, pageIndex) => page.locator(`[data-form-page="${pageIndex}"] input[aria-label="name"]`);

  test('reads the form locally, fills it, applies it as a new version and downloads it', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      await nameField(page, 0).waitFor(WAIT);
      const bar = page.getByRole('region', { name: 'Form Fields' });
      await bar.getByText('This PDF contains fillable fields').waitFor(WAIT);
      await nameField(page, 0).fill('Ann <b>Lee</b>');
      await page.locator('[data-form-page="0"] [role="checkbox"]').click();
      await bar.getByText('Unsaved', { exact: true }).waitFor(WAIT);
      // The same field on page 3 shows the value.
      await page.getByRole('textbox', { name: 'Page number' }).fill('3');
      await page.waitForFunction(() => document.querySelector('[data-form-page="2"] input[aria-label="name"]')?.value === 'Ann <b>Lee</b>', null, WAIT);

      await bar.getByRole('button', { name: 'Download PDF' }).click();
      const deadline = Date.now() + WAIT.timeout;
      while (v.writes.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(v.writes[0]?.path, '/home/user/Saved/form.pdf', v.logText());
      assert.deepEqual(await valuesOf(v.writes[0].bytes), { name: 'Ann <b>Lee</b>', agree: true });
      await bar.getByText('Unsaved', { exact: true }).waitFor({ state: 'detached', ...WAIT });

      await nameField(page, 0).fill('Bea');
      await bar.getByText('Unsaved', { exact: true }).waitFor(WAIT);
      await bar.getByRole('button', { name: 'Apply Changes' }).click();
      await bar.getByText('This PDF contains fillable fields').waitFor(WAIT);
      // The new version is shown, and its fields read back what was applied.
      await page.waitForFunction(() => document.querySelector('[data-form-page="0"] input[aria-label="name"]')?.value === 'Bea', null, WAIT);
      assert.equal(await page.locator('[data-form-page="0"] [role="checkbox"]').getAttribute('aria-checked'), 'true');
    } finally {
      await v.context.close();
    }
  });

  test('"Fill Form" reads the fields through the document server', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      await nameField(page, 0).waitFor(WAIT);
      const before = server.requests().filter((r) => r.path === '/api/v1/form/fields-with-coordinates').length;
      await page.getByRole('button', { name: 'Fill Form' }).click();
      const deadline = Date.now() + WAIT.timeout;
      while (server.requests().filter((r) => r.path === '/api/v1/form/fields-with-coordinates').length === before && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 50));
      }
      const asked = server.requests().filter((r) => r.path === '/api/v1/form/fields-with-coordinates');
      assert.equal(asked.length, before + 1, v.logText());
      assert.equal(asked.at(-1).form[0].name, 'file');
      await nameField(page, 0).waitFor(WAIT);
      await nameField(page, 0).fill('Server');
      assert.equal(await nameField(page, 0).inputValue(), 'Server');
    } finally {
      await v.context.close();
    }
  });
});
