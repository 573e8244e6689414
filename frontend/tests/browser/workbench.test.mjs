// The workbench frame in chromium over the built web UI: drops on the landing
// screen, a drop that also reached the shell's queue opening once (and saving
// to its path), the narrow layout at 800 px, and the page-editor file list of
// the view switch (a press under 5 px toggles, a drag reorders).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { PDFDocument } from 'pdf-lib';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { startDocumentServer } from './support/documentServer.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };

async function pdfBytes(pages) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i += 1) doc.addPage([300, 400]);
  return Buffer.from(await doc.save());
}

/** Fires a file drag (enter, over) over the element; `drop()` then drops it there. */
async function dragFiles(page, selector, files) {
  const dataTransfer = await page.evaluateHandle((entries) => {
    const transfer = new DataTransfer();
    for (const entry of entries) {
      const bytes = Uint8Array.from(atob(entry.data), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], entry.name, { type: 'application/pdf', lastModified: entry.lastModified ?? 1 }));
    }
    return transfer;
  }, files.map((file) => ({ ...file, data: file.bytes.toString('base64') })));
  await page.dispatchEvent(selector, 'dragenter', { dataTransfer });
  await page.dispatchEvent(selector, 'dragover', { dataTransfer });
  return { drop: () => page.dispatchEvent(selector, 'drop', { dataTransfer }) };
}

/** The names the view switch's viewer menu lists: every open file. */
async function openFileNames(page) {
  await page.getByTestId('view-switch-viewer').getByRole('button', { name: 'Viewer' }).last().click();
  const menu = page.getByTestId('viewer-file-menu');
  await menu.waitFor(WAIT);
  const names = await menu.getByRole('menuitem').allTextContents();
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'hidden', ...WAIT });
  return names;
}

describe('the workbench in chromium', { timeout: 180000 }, () => {
  let browser, site, server, pdf2, pdf3;

  before(async () => {
    [browser, site, server, pdf2, pdf3] = await Promise.all([
      launchChromium(),
      serveFolder(WEB_UI_DIST),
      startDocumentServer(),
      pdfBytes(2),
      pdfBytes(3),
    ]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    await server?.close();
  });

  /** A fresh page with its own shell: `files` maps disk paths to bytes; writes are kept. */
  async function open({ files = {}, viewport } = {}) {
    const shell = new TestShell({ backendPort: server.port });
    const queue = [];
    const writes = [];
    shell.handle('pop_opened_files', () => queue.splice(0));
    shell.handle('plugin:fs|read_file', ({ path }) => {
      if (!(path in files)) throw new Error('No such file');
      return new Uint8Array(files[path]);
    });
    shell.handle('plugin:fs|write_file', ({ path }, call) => {
      writes.push({ path, size: call.bytes?.length ?? -1 });
      return null;
    });
    const opened = await openWebUi(browser, site, shell);
    if (viewport) await opened.page.setViewportSize(viewport);
    await opened.page.getByTestId('app-frame').waitFor(WAIT);
    const queueFiles = async (...paths) => {
      queue.push(...paths);
      await shell.emit('files-changed');
    };
    return { ...opened, shell, writes, queueFiles, context: () => `page log:\n${opened.log.join('\n')}` };
  }

  test('the landing screen takes dropped files: two open in the file editor', async () => {
    const page = await open();
    try {
      await page.page.getByRole('button', { name: 'Upload from computer' }).waitFor(WAIT);
      assert.ok(await page.page.getByRole('link', { name: 'Privacy Policy' }).isVisible());
      const drag = await dragFiles(page.page, '[data-testid="landing-dropzone"]', [
        { name: 'first.pdf', bytes: pdf2 },
        { name: 'second.pdf', bytes: pdf3 },
      ]);
      await drag.drop();
      await page.page.locator('[data-testid="workbench"][data-view="fileEditor"]').waitFor(WAIT);
      assert.deepEqual(await openFileNames(page.page), ['first.pdf', 'second.pdf'], page.context());
    } finally {
      await page.context.close();
    }
  });

  for (const order of ['queued during the drag, then dropped', 'dropped, then queued']) {
    test(`a drop that also reached the shell's queue opens once (${order}) and saves to its path`, async () => {
      const path = '/home/user/Drop Zone.pdf';
      const page = await open({ files: { [path]: pdf2 } });
      try {
        await page.page.getByTestId('landing-dropzone').waitFor(WAIT);
        const drag = await dragFiles(page.page, '[data-testid="landing-dropzone"]', [{ name: 'Drop Zone.pdf', bytes: pdf2 }]);
        if (order.startsWith('queued')) {
          await page.queueFiles(path);
          // The intake has the queued file in hand before the page's drop comes.
          while (page.shell.callsOf('plugin:fs|read_file').length === 0) await new Promise((r) => setTimeout(r, 20));
          await drag.drop();
        } else {
          await drag.drop();
          await page.queueFiles(path);
        }
        await waitForLog(page, 'Dropped file paired with its path');
        await page.page.locator('[data-testid="workbench"][data-view="viewer"]').waitFor(WAIT);
        assert.deepEqual(await openFileNames(page.page), ['Drop Zone.pdf'], page.context());

        await page.page.keyboard.press('Control+s');
        await waitFor(() => page.writes.length > 0, page.context);
        assert.deepEqual(page.writes, [{ path, size: pdf2.length }]);
        assert.equal(page.shell.callsOf('plugin:dialog|save').length, 0);
      } finally {
        await page.context.close();
      }
    });
  }

  test('at 800 px the narrow layout shows two tabs over the tool and workspace slides', async () => {
    const page = await open({ viewport: { width: 800, height: 700 } });
    try {
      const tabs = page.page.getByRole('tablist', { name: 'Switch workspace view' });
      await tabs.waitFor(WAIT);
      assert.deepEqual(await tabs.getByRole('tab').allTextContents(), ['Tools', 'Workspace']);
      assert.equal(await page.page.getByRole('tab', { name: 'Tools' }).getAttribute('aria-selected'), 'true');
      assert.ok(await page.page.getByRole('button', { name: 'Open files' }).isVisible());

      await page.page.getByRole('tab', { name: 'Workspace' }).click();
      const workspace = page.page.getByRole('region', { name: 'Workspace panel' });
      await page.page.waitForFunction(() => {
        const slider = document.querySelector('[data-testid="narrow-slider"]');
        return slider && Math.abs(slider.scrollLeft - slider.clientWidth) < 2;
      }, null, WAIT);
      assert.ok(await workspace.getByRole('button', { name: 'Upload from computer' }).isVisible());

      // Scrolling back by hand past half a slide switches the tab.
      await page.page.evaluate(() => document.querySelector('[data-testid="narrow-slider"]').scrollTo({ left: 0 }));
      await page.page.getByRole('tab', { name: 'Tools', selected: true }).waitFor(WAIT);

      // Crossing the narrow width keeps the workbench (and a view's edits) mounted.
      await page.page.evaluate(() => document.querySelector('[data-testid="workbench"]').setAttribute('data-kept', 'yes'));
      await page.page.setViewportSize({ width: 1280, height: 800 });
      await page.page.locator('[data-testid="app-frame"][data-layout="wide"]').waitFor(WAIT);
      assert.equal(await tabs.count(), 0);
      assert.equal(await page.page.getByTestId('workbench').getAttribute('data-kept'), 'yes');
    } finally {
      await page.context.close();
    }
  });

  test('the page-editor list of the view switch: a press under 5 px toggles a row, a drag moves it', async () => {
    const files = { '/d/a.pdf': pdf2, '/d/b.pdf': pdf3, '/d/c.pdf': pdf2 };
    const page = await open({ files });
    try {
      await page.page.getByTestId('landing-dropzone').waitFor(WAIT);
      await page.queueFiles(...Object.keys(files));
      await page.page.locator('[data-testid="workbench"][data-view="fileEditor"]').waitFor(WAIT);
      await page.page.getByTestId('view-switch-page-editor').getByRole('button', { name: 'Page Editor' }).last().click();
      const rows = page.page.getByTestId('page-editor-file-row');
      await rows.first().waitFor(WAIT);
      const names = () => rows.evaluateAll((all) => all.map((row) => row.getAttribute('aria-label')));
      const checked = () => rows.evaluateAll((all) => all.map((row) => row.getAttribute('aria-checked')));
      assert.deepEqual(await names(), ['a.pdf', 'b.pdf', 'c.pdf']);
      const before = await checked();
      const flip = (value) => (value === 'true' ? 'false' : 'true');

      // A press that moves 3 px is a click.
      const b = await rows.nth(1).boundingBox();
      await page.page.mouse.move(b.x + 40, b.y + b.height / 2);
      await page.page.mouse.down();
      await page.page.mouse.move(b.x + 42, b.y + b.height / 2 + 2, { steps: 2 });
      await page.page.mouse.up();
      await page.page.waitForFunction(
        (was) => document.querySelectorAll('[data-testid="page-editor-file-row"]')[1]?.getAttribute('aria-checked') !== was,
        before[1],
        WAIT,
      );
      assert.deepEqual(await names(), ['a.pdf', 'b.pdf', 'c.pdf']);

      // Dragging a.pdf down onto c.pdf (its top past c's middle) puts it above c.
      const a = await rows.nth(0).boundingBox();
      const c = await rows.nth(2).boundingBox();
      await page.page.mouse.move(a.x + 40, a.y + a.height / 2);
      await page.page.mouse.down();
      await page.page.mouse.move(a.x + 40, c.y + c.height * 0.75, { steps: 8 });
      await page.page.mouse.up();
      await page.page.waitForFunction(
        () =>
          Array.from(document.querySelectorAll('[data-testid="page-editor-file-row"]'), (row) => row.getAttribute('aria-label')).join() ===
          'b.pdf,a.pdf,c.pdf',
        null,
        WAIT,
      );
      // Each row keeps its own selection: b (toggled above), a, c.
      assert.deepEqual(await checked(), [flip(before[1]), before[0], before[2]]);
    } finally {
      await page.context.close();
    }
  });
});

async function waitFor(condition, context, limitMs = 45000) {
  const started = Date.now();
  while (!(await condition())) {
    if (Date.now() - started > limitMs) throw new Error(`timed out\n${context()}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function waitForLog(page, text) {
  return waitFor(() => page.log.some((line) => line.includes(text)), page.context);
}
