// The phone scanner page in chromium with a fake camera: a video made here
// of a white sheet, skewed, on a dark background. The page finds the sheet,
// straightens it and uploads JPEGs of the sheet's size to the self-hosted
// double's scanner session (the page's own requests under /api/ are carried
// to the double, as the program's origin would serve them).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import { WEB_UI_DIST } from './support/browser.mjs';
import { startHostedDouble } from '../../../tests/doubles/hosted-service/hostedDouble.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const WIDTH = 640;
const HEIGHT = 480;
// The sheet's corners in the video: top left, top right, bottom right, bottom left.
const SHEET = [
  [150, 80],
  [470, 110],
  [500, 420],
  [120, 400],
];

/** Whether (x, y) lies inside the convex, clockwise polygon. */
function inside(x, y, polygon) {
  return polygon.every(([ax, ay], i) => {
    const [bx, by] = polygon[(i + 1) % polygon.length];
    return (bx - ax) * (y - ay) - (by - ay) * (x - ax) >= 0;
  });
}

/** A YUV4MPEG2 video (4:2:0) of `frames` equal frames of the sheet. */
function sheetVideo(file, frames = 5) {
  const luma = Buffer.alloc(WIDTH * HEIGHT);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) luma[y * WIDTH + x] = inside(x + 0.5, y + 0.5, SHEET) ? 235 : 24;
  }
  const chroma = Buffer.alloc((WIDTH / 2) * (HEIGHT / 2), 128);
  const parts = [Buffer.from(`YUV4MPEG2 W${WIDTH} H${HEIGHT} F10:1 Ip A1:1 C420jpeg\n`)];
  for (let i = 0; i < frames; i++) parts.push(Buffer.from('FRAME\n'), luma, chroma, chroma);
  fs.writeFileSync(file, Buffer.concat(parts));
}

const distance = ([ax, ay], [bx, by]) => Math.hypot(ax - bx, ay - by);
const [TL, TR, BR, BL] = SHEET;
const EXPECTED = {
  width: (distance(TL, TR) + distance(BL, BR)) / 2,
  height: (distance(TL, BL) + distance(TR, BR)) / 2,
};

describe('phone scanner page', { timeout: 180000 }, () => {
  let browser, site, server, folder;
  const contexts = [];

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-scanner-'));
    const video = path.join(folder, 'sheet.y4m');
    sheetVideo(video);
    [browser, site, server] = await Promise.all([
      chromium.launch({
        executablePath: process.env.QPDF_CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${video}`],
      }),
      serveFolder(WEB_UI_DIST),
      startHostedDouble({ kind: 'selfHosted' }),
    ]);
  });
  after(async () => {
    for (const context of contexts) await context.close();
    await browser?.close();
    await site?.close();
    await server?.close();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  /** Opens the scanner page with `query`; its scanner calls go to the double. */
  async function open(query, { beforeLoad } = {}) {
    const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 420, height: 900 } });
    contexts.push(context);
    await context.route(`${site.url}/api/v1/mobile-scanner/**`, async (route) => {
      const url = new URL(route.request().url());
      await route.fulfill({ response: await route.fetch({ url: server.url + url.pathname + url.search }) });
    });
    const page = await context.newPage();
    const log = [];
    page.on('console', (message) => log.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => log.push(`uncaught: ${error.stack ?? error.message}`));
    await new TestShell({ firstLaunch: false }).attach(page);
    await beforeLoad?.(page);
    await page.goto(`${site.url}/mobile-scanner${query}`);
    return { page, log };
  }

  const uploadsOf = (id) => server.selfHosted.state.scannerSessions.get(id).uploads;

  test('without a session: the session error, and the camera is never asked for', async () => {
    const { page } = await open('', {
      beforeLoad: (page) =>
        page.addInitScript(() => {
          window.__cameraAsked = false;
          const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
          navigator.mediaDevices.getUserMedia = (constraints) => {
            window.__cameraAsked = true;
            return ask(constraints);
          };
        }),
    });
    const box = page.getByTestId('scanner-session-error');
    await box.waitFor({ timeout: 60000 });
    assert.match(await box.innerText(), /Session Error[\s\S]*Please scan a valid QR code to access this page\./);
    assert.equal(await page.getByText('Camera', { exact: true }).count(), 0);
    assert.equal(await page.evaluate(() => window.__cameraAsked), false);
  });

  test('an unknown session is not found; an expired one has expired', async () => {
    const expired = server.selfHosted.scannerSession({ expired: true });
    for (const [id, text] of [
      ['no-such-session', 'Session not found. Please refresh and try again.'],
      [expired, 'This session has expired. Please refresh and try again.'],
    ]) {
      const { page } = await open(`?session=${encodeURIComponent(id)}`);
      await page.getByText(text).waitFor({ timeout: 60000 });
    }
  });

  test('the camera finds the skewed sheet, and the captures upload as JPEGs of its straightened size', async () => {
    const id = server.selfHosted.scannerSession({ id: 'phone session/1' });
    const { page, log } = await open(`?session=${encodeURIComponent(id)}`);
    const pageLog = () => `page log:\n${log.join('\n')}`;
    await page.getByText('Camera', { exact: true }).click({ timeout: 60000 });

    // The scanner is ready (its switch can be used) and the outline is drawn in green.
    await page.waitForFunction(() => {
      const input = document.querySelector('[data-testid="scanner-edge-detection"] input, input[data-testid="scanner-edge-detection"]');
      return input && !input.disabled;
    }, null, { timeout: 60000 }).catch((error) => assert.fail(`${error.message}\n${pageLog()}`));
    await page
      .waitForFunction(() => {
        const overlay = document.querySelector('[data-testid="scanner-overlay"]');
        if (!overlay || !overlay.width) return false;
        const { data } = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height);
        for (let i = 0; i < data.length; i += 4) if (data[i + 1] === 255 && data[i] === 0 && data[i + 3] > 0) return true;
        return false;
      }, null, { timeout: 60000, polling: 200 })
      .catch((error) => assert.fail(`no outline: ${error.message}\n${pageLog()}`));

    // The fake camera has no torch: no flash switch.
    assert.equal(await page.getByText('Flashlight').count(), 0);

    const capture = page.getByRole('button', { name: 'Capture Photo' });
    await capture.click();
    await page.getByRole('button', { name: 'Add to Batch' }).click();
    await page.getByText('Batch (1)').waitFor();
    await capture.click();
    await page.getByRole('button', { name: 'Upload', exact: true }).click();
    await page.getByText('Upload Successful!').waitFor({ timeout: 60000 });

    const uploads = uploadsOf(id);
    assert.equal(uploads.length, 2, pageLog());
    assert.match(uploads[0].filename, /^scan-\d+-0\.jpg$/);
    assert.match(uploads[1].filename, /^scan-\d+-1\.jpg$/);
    for (const { width, height, type } of uploads) {
      assert.equal(type, 'image/jpeg');
      // Corners are found on a 160-pixel copy and scaled back, so they sit on a 4-pixel grid.
      assert.ok(Math.abs(width - EXPECTED.width) <= EXPECTED.width * 0.05, `width ${width}, expected about ${EXPECTED.width}`);
      assert.ok(Math.abs(height - EXPECTED.height) <= EXPECTED.height * 0.05, `height ${height}, expected about ${EXPECTED.height}`);
    }
  });

  test('picked files: a corrupt one is refused, a failed upload keeps the batch, a PNG goes up as a JPEG', async () => {
    const id = server.selfHosted.scannerSession();
    const { page } = await open(`?session=${id}`);
    await page.getByText('File Upload', { exact: true }).click({ timeout: 60000 });
    const input = page.locator('input[type="file"]');

    await input.setInputFiles({ name: 'broken.jpg', mimeType: 'image/jpeg', buffer: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]) });
    await page.getByText('This image could not be read. Please choose another one.').waitFor({ timeout: 60000 });

    const png = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 120;
      canvas.height = 90;
      const context = canvas.getContext('2d');
      context.fillStyle = '#3366cc';
      context.fillRect(0, 0, 120, 90);
      return canvas.toDataURL('image/png').split(',')[1];
    });
    await input.setInputFiles({ name: 'page.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
    await page.getByRole('button', { name: 'Add to Batch' }).click();
    await page.getByText('Batch (1)').waitFor();

    server.script('POST /api/v1/mobile-scanner/upload/:sessionId', { status: 500, body: { error: 'down' } });
    await page.getByRole('button', { name: 'Upload All' }).click();
    await page.getByText('Upload failed. Please try again.').waitFor({ timeout: 60000 });
    await page.getByText('Batch (1)').waitFor();
    assert.equal(uploadsOf(id).length, 0);

    // The success screen shows for 1.5 s before the page moves on: noted as it
    // appears, so that a slow poll cannot miss it.
    await page.evaluate(() => {
      window.__scannerSucceeded = false;
      const seen = () => {
        if (document.body.textContent.includes('Upload Successful!')) window.__scannerSucceeded = true;
      };
      new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole('button', { name: 'Upload All' }).click();
    await page.waitForFunction(() => window.__scannerSucceeded, null, { timeout: 60000 }).catch(async (error) => {
      const shown = await page.evaluate(() => document.body.innerText.slice(0, 500)).catch(() => 'no page');
      throw new Error(`${error.message}\nuploads recorded: ${uploadsOf(id).length}\npage shows: ${shown}`);
    });
    assert.deepEqual(
      uploadsOf(id).map(({ type, width, height }) => [type, width, height]),
      [['image/jpeg', 120, 90]],
    );
  });
});
