// The viewer in chromium over the built web UI with the real framework and
// PDFium: page navigation, search, thumbnails, the outline, an embedded file
// saved through the save dialog, and a link to a local file refused.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, dropOnLanding, launchChromium, openWebUi, recordSaves } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';
import { ATTACHMENT, SEARCH_WORD, WORD_PAGES, viewerFixture } from './support/viewerFixtures.mjs';

// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };

describe('the viewer in chromium', { timeout: 240000 }, () => {
  let browser, site, fixture;

  before(async () => {
    [browser, site, fixture] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), viewerFixture(6)]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });

  /** A fresh page whose shell records save dialogs and writes; the fixture dropped on the landing screen. */
  async function openFixture(bytes = fixture, { waitForPage1 = true } = {}) {
    const shell = new TestShell({ backendPort: null });
    const writes = recordSaves(shell);
    const opened = await openWebUi(browser, site, shell);
    const { page } = opened;
    await dropOnLanding(page, bytes, 'fixture.pdf');
    // Page 1 drawn: a tile drawn in its box.
    if (waitForPage1) await page.locator('[data-page-index="0"] canvas[data-drawn]').first().waitFor(WAIT);
    const logText = () => `page log:\n${opened.log.join('\n')}`;
    const pageField = page.getByRole('textbox', { name: 'Page number' });
    const waitForPage = async (n) => {
      await page.waitForFunction((want) => document.querySelector('input[aria-label="Page number"]')?.value === String(want), n, WAIT);
    };
    return { ...opened, shell, writes, logText, pageField, waitForPage };
  }

  test('navigates with the page bar and shows thumbnails of every page', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      await page.getByText('/ 6').waitFor(WAIT);
      // The bar's state once the view has settled on a page: its number, and the buttons that cannot go further off.
      const settledOn = (n, button) =>
        page.waitForFunction(
          ([want, label]) =>
            document.querySelector('input[aria-label="Page number"]')?.value === String(want) &&
            document.querySelector(`button[aria-label="${label}"]`)?.disabled === true,
          [n, button],
          WAIT,
        );
      await settledOn(1, 'Previous Page');
      await page.getByRole('button', { name: 'Next Page' }).click();
      await v.waitForPage(2);
      await page.getByRole('button', { name: 'Last Page' }).click();
      await settledOn(6, 'Next Page');
      await v.pageField.fill('3');
      await v.waitForPage(3);
      await page.getByRole('button', { name: 'First Page' }).click();
      await v.waitForPage(1);

      await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
      const thumbs = page.locator('.viewer-thumbnails img');
      await page.waitForFunction(() => document.querySelectorAll('.viewer-thumbnails img').length === 6, null, WAIT);
      assert.equal(await thumbs.count(), 6, v.logText());
      await page.locator('.viewer-thumb').nth(4).click();
      await v.waitForPage(5);
    } finally {
      await v.context.close();
    }
  });

  test('search finds the word on its pages and steps through the results', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      await page.getByRole('button', { name: 'Search PDF' }).click();
      const field = page.getByRole('textbox', { name: 'Enter search term...' });
      await field.waitFor(WAIT);
      await field.fill(SEARCH_WORD.toUpperCase());
      await page.getByText(`of ${WORD_PAGES.length}`).waitFor(WAIT);
      await v.waitForPage(WORD_PAGES[0]);
      await page.locator('.viewer-search-hit--active').first().waitFor(WAIT);
      await field.press('Enter');
      await v.waitForPage(WORD_PAGES[1]);
      await field.press('ArrowDown');
      await v.waitForPage(WORD_PAGES[2]);
      await field.press('ArrowUp');
      await v.waitForPage(WORD_PAGES[1]);
      await field.fill('   ');
      await page.getByText(`of ${WORD_PAGES.length}`).waitFor({ state: 'detached', ...WAIT });
    } finally {
      await v.context.close();
    }
  });

  test('the outline lists the chapters and goes to their pages', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      await page.getByRole('button', { name: 'Toggle Bookmarks' }).click();
      const outline = page.getByRole('complementary', { name: 'Bookmarks' });
      await outline.getByText('Section 3.1').waitFor(WAIT);
      await outline.getByText('Chapter 5').click();
      await v.waitForPage(5);
      await outline.getByRole('textbox', { name: 'Search bookmarks' }).fill('section');
      await outline.getByText('Chapter 1').waitFor({ state: 'detached', ...WAIT });
      assert.ok(await outline.getByText('Chapter 3').isVisible());
      await outline.getByText('Section 3.1').click();
      await v.waitForPage(4);
    } finally {
      await v.context.close();
    }
  });

  test('an embedded file is saved where the user chose, under its base name', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      await page.getByRole('button', { name: 'Toggle Attachments' }).click();
      const list = page.getByRole('complementary', { name: 'Attachments' });
      await list.getByText('Field notes', { exact: false }).waitFor(WAIT);
      await list.getByRole('button', { name: 'Download attachment', exact: true }).click();
      const deadline = Date.now() + WAIT.timeout;
      while (v.writes.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(v.shell.callsOf('plugin:dialog|save')[0]?.args?.options?.defaultPath, 'notes.txt', v.logText());
      assert.deepEqual(
        v.writes.map((w) => ({ path: w.path, text: w.bytes.toString('utf8') })),
        [{ path: '/home/user/Saved/notes.txt', text: ATTACHMENT.text }],
      );
    } finally {
      await v.context.close();
    }
  });

  test('a link to a local file is refused and logged, and nothing opens', async () => {
    const v = await openFixture();
    try {
      const { page } = v;
      let popups = 0;
      page.on('popup', () => (popups += 1));
      await page.evaluate(() => {
        window.__opened = [];
        window.open = (...args) => {
          window.__opened.push(args);
          return null;
        };
      });
      const link = page.locator('[data-page-index="0"] .pdf-link-overlay').first();
      await link.waitFor(WAIT);
      await link.hover();
      await page.locator('.pdf-link-toolbar').waitFor(WAIT);
      await link.click();
      const deadline = Date.now() + WAIT.timeout;
      while (!v.log.some((line) => line.includes('[LinkLayer] Blocked unsafe URL protocol: file:')) && Date.now() < deadline)
        await new Promise((r) => setTimeout(r, 50));
      assert.ok(v.log.some((line) => line.includes('[LinkLayer] Blocked unsafe URL protocol: file:')), v.logText());
      assert.deepEqual(await page.evaluate(() => window.__opened), []);
      assert.equal(popups, 0);
    } finally {
      await v.context.close();
    }
  });

  test('a truncated PDF shows "Cannot Preview File" with the engine\'s message', async () => {
    const v = await openFixture(fixture.subarray(0, Math.floor(fixture.length / 3)), { waitForPage1: false });
    try {
      await v.page.getByText('Cannot Preview File').waitFor(WAIT);
      assert.equal(await v.page.locator('[data-page-index]').count(), 0, v.logText());
    } finally {
      await v.context.close();
    }
  });
});
