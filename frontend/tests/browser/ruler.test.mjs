// The ruler in chromium over the built web UI with the real framework: a
// line of about 72 points measures in mm (and inches on hover), and a page
// with a measure dictionary reads in its own units.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, dropOnLanding, launchChromium, openWebUi } from './support/browser.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const require = createRequire(import.meta.url);
const { PDFDocument, PDFName, PDFString } = require('pdf-lib');

// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };

/** Page 1 plain; page 2 with a measure dictionary: 1 pt = 0.5 ft. */
async function rulerPdf() {
  const doc = await PDFDocument.create();
  doc.addPage([400, 500]);
  const scaled = doc.addPage([400, 500]);
  scaled.node.set(
    PDFName.of('Measure'),
    doc.context.obj({ Type: 'Measure', Subtype: 'RL', R: PDFString.of('1 in = 36 ft'), X: [{ Type: 'NumberFormat', U: PDFString.of('ft'), C: 0.5 }] }),
  );
  return Buffer.from(await doc.save());
}

describe('the ruler in chromium', { timeout: 240000 }, () => {
  let browser, site, fixture;

  before(async () => {
    [browser, site, fixture] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), rulerPdf()]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });

  test('measures a line in mm, and in feet on a page with a scale', async () => {
    const opened = await openWebUi(browser, site, new TestShell({ backendPort: null }));
    const { page } = opened;
    const logText = () => `page log:\n${opened.log.join('\n')}`;
    try {
      await dropOnLanding(page, fixture, 'ruler.pdf');
      await page.locator('[data-page-index="0"] canvas[data-drawn]').first().waitFor(WAIT);
      await page.getByRole('button', { name: 'Ruler / Measure' }).click();

      // Two clicks about 72 points apart on a page at its drawn zoom (pointer
      // positions are whole pixels, so the points are worked out from them).
      const measure = async (pageIndex) => {
        const box = page.locator(`.viewer-page[data-page-index="${pageIndex}"]`);
        await box.scrollIntoViewIfNeeded();
        const rect = await box.boundingBox();
        const zoom = rect.width / 400; // the pages are 400 pt wide
        const x = Math.round(rect.x + 40);
        const y = Math.round(rect.y + Math.min(rect.height / 2, 200));
        const x2 = Math.round(x + 72 * zoom);
        await page.mouse.move(x, y);
        await page.mouse.click(x, y);
        await page.mouse.move(x2, y);
        await page.mouse.click(x2, y);
        return (x2 - x) / zoom;
      };
      const points = await measure(0);
      const mm = `${((points / 72) * 25.4).toFixed(1)} mm`;
      const inches = `${(points / 72).toFixed(2)} in`;
      const labels = page.locator('.viewer-ruler [data-measurement] text');
      await labels.getByText(mm, { exact: true }).waitFor(WAIT);
      await labels.getByText(mm, { exact: true }).hover();
      await labels.getByText(`${mm} / ${inches}`, { exact: true }).waitFor(WAIT);

      const scaled = await measure(1);
      await labels.getByText(`${(scaled * 0.5).toFixed(2)} ft`, { exact: true }).waitFor(WAIT);
      assert.equal(await page.locator('.viewer-ruler [data-measurement]').count(), 2, logText());
      await page.getByRole('button', { name: 'Clear all' }).click();
      await page.locator('.viewer-ruler [data-measurement]').first().waitFor({ state: 'detached', ...WAIT });
    } finally {
      await opened.context.close();
    }
  });
});
