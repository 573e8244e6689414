// The phone scanner's detection loop and the computer-vision library's heap,
// in Debian's chromium: the web UI's own detection code (bundled here from
// frontend/src/features/signin/scanner/api/detection.ts with the web UI's
// Vite) runs 1,000 detections on a 160-pixel copy of a skewed white sheet,
// with the scanner scripts the build copies into dist/vendor/jscanify/. It
// prints the heap's size (the library's memory) and the top of its used
// part (where a large fresh block lands) after frame 10 and after frame
// 1,000, and the same for a control loop that releases nothing (the scanner
// library's own contour search, and the frame kept), to show that the
// measure sees a leak.
//
// Usage: (cd frontend && npm run build) && node bench/scanner-heap.mjs [--frames N]

import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const frontend = path.join(import.meta.dirname, '../frontend');
const requireFrontend = createRequire(path.join(frontend, 'package.json'));
const { chromium } = requireFrontend('playwright-core');
const { build } = await import(pathToFileURL(requireFrontend.resolve('vite')).href);
const { serveFolder } = await import(pathToFileURL(path.join(frontend, 'tests/browser/support/staticServer.mjs')).href);

const framesArg = process.argv.indexOf('--frames');
const FRAMES = framesArg > 0 ? Number(process.argv[framesArg + 1]) : 1000;
const dist = path.resolve(process.env.QPDF_WEBUI_DIST ?? path.join(frontend, '../dist'));

const bundled = await build({
  configFile: false,
  logLevel: 'warn',
  build: {
    write: false,
    minify: false,
    lib: {
      entry: path.join(frontend, 'src/features/signin/scanner/api/detection.ts'),
      formats: ['iife'],
      name: 'scannerDetection',
    },
  },
});
const detectionCode = (Array.isArray(bundled) ? bundled[0] : bundled).output[0].code;

const site = await serveFolder(dist);
const browser = await chromium.launch({ executablePath: process.env.QPDF_CHROMIUM ?? '/usr/bin/chromium', headless: true });
try {
  const page = await browser.newPage();
  await page.goto(`${site.url}/robots.txt`);
  await page.addScriptTag({ content: detectionCode });
  await page.evaluate(() => window.scannerDetection.loadScannerScripts());
  await page.waitForFunction(() => window.scannerDetection.visionLibrary() !== null && window.scannerDetection.scannerConstructor() !== null, null, {
    timeout: 120000,
  });

  const result = await page.evaluate((frames) => {
    const { findCorners, visionLibrary, scannerConstructor } = window.scannerDetection;
    const cv = visionLibrary();
    const scanner = new (scannerConstructor())();
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.fillStyle = '#181818';
    context.fillRect(0, 0, 160, 120);
    context.fillStyle = '#ebebeb';
    context.beginPath();
    context.moveTo(37, 20);
    context.lineTo(117, 27);
    context.lineTo(125, 105);
    context.lineTo(30, 100);
    context.closePath();
    context.fill();

    const heapSize = () => cv.HEAP8.buffer.byteLength;
    // Where a fresh 4 MiB block lands: above everything still held.
    const usedTop = () => {
      const probe = cv._malloc(4 * 1024 * 1024);
      cv._free(probe);
      return probe;
    };
    const run = (detect) => {
      let found = 0;
      let at10 = null;
      const tops = [];
      const started = performance.now();
      for (let frame = 1; frame <= frames; frame++) {
        if (detect()) found += 1;
        if (frame === 10) at10 = { size: heapSize(), top: usedTop() };
        if (frame % Math.max(1, Math.floor(frames / 4)) === 0) tops.push([frame, usedTop()]);
      }
      return { found, at10, tops, atEnd: { size: heapSize(), top: usedTop() }, ms: performance.now() - started };
    };
    const released = run(() => findCorners(cv, scanner, canvas) !== null);
    // The control: the scanner library's own contour search, nothing released.
    const leaking = run(() => {
      const image = cv.imread(canvas);
      const contour = scanner.findPaperContour(image);
      return !!contour;
    });
    return { released, leaking };
  }, FRAMES);

  const line = (name, { found, at10, atEnd, ms, tops }) => {
    console.log(`  ${name}: top of the used heap at frame 10 ${at10.top}, then ${tops.map(([f, t]) => `${f}: ${t}`).join(', ')}`);
    const growth = (atEnd.size / at10.size - 1) * 100;
    const topGrowth = ((atEnd.top - at10.top) / at10.size) * 100;
    console.log(
      `${name}: ${FRAMES} frames (${found} with four corners) in ${ms.toFixed(0)} ms; heap after frame 10 ${at10.size} B, ` +
        `after frame ${FRAMES} ${atEnd.size} B (${growth >= 0 ? '+' : ''}${growth.toFixed(2)} %); ` +
        `top of the used heap moved ${topGrowth.toFixed(2)} % of the heap`,
    );
    return Math.max(Math.abs(growth), Math.abs(topGrowth));
  };
  const growth = line('released each frame (the page)', result.released);
  line('not released (control)', result.leaking);
  console.log(`verdict: heap and its used part ${growth <= 5 ? 'within' : 'NOT within'} 5 % of the heap's size after frame 10`);
} finally {
  await browser.close();
  await site.close();
}
