// Cookie consent in chromium over a build whose analytics ingestion and pixel
// addresses are set: the outside services are the hosted-service double's
// analytics group, and nothing reaches it before the user says "Okay".

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { build } from 'vite';

import { launchChromium, openWebUi } from './support/browser.mjs';
import { startHostedDouble } from '../../../tests/doubles/hosted-service/hostedDouble.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const frontend = path.resolve(import.meta.dirname, '../..');
// Limits on a fault, not speed expectations.
const WAIT = { timeout: 45000 };
const PIXEL_ID = '5e9b2a71-c4d0-4f63-a8e2-91d7c0b4f5a6';

async function waitFor(check, message) {
  const deadline = Date.now() + WAIT.timeout;
  while (!check()) {
    if (Date.now() > deadline) assert.fail(message());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe('cookie consent in chromium', { timeout: 240000 }, () => {
  let browser, site, hosted, server, outDir;
  const opened = [];

  before(async () => {
    outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-consent-ui-'));
    // Outside addresses: the test browser takes every non-loopback request to the hosted double.
    const saved = { host: process.env.VITE_ANALYTICS_HOST, pixel: process.env.VITE_PIXEL_URL };
    process.env.VITE_ANALYTICS_HOST = 'https://ingest.analytics.test';
    process.env.VITE_PIXEL_URL = 'https://pixel.analytics.test';
    try {
      await build({
        configFile: path.join(frontend, 'vite.config.ts'),
        root: frontend,
        logLevel: 'error',
        build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 100000 },
      });
    } finally {
      for (const [name, value] of [['VITE_ANALYTICS_HOST', saved.host], ['VITE_PIXEL_URL', saved.pixel]]) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
    [browser, site, hosted, server] = await Promise.all([
      launchChromium(),
      serveFolder(outDir),
      startHostedDouble(),
      startHostedDouble({ kind: 'selfHosted' }),
    ]);
    server.allowOrigin(site.url);
    server.selfHosted.configure({ appConfig: { enableLogin: false, enableAnalytics: true, enableScarf: true } });
  });
  after(async () => {
    for (const { context } of opened) await context.close();
    await browser?.close();
    await site?.close();
    await hosted?.close();
    await server?.close();
    if (outDir) fs.rmSync(outDir, { recursive: true, force: true });
  });

  async function open() {
    const shell = new TestShell({ firstLaunch: false, hostedUrl: hosted.url });
    shell.connection = { mode: 'selfhosted', server_config: { url: server.url }, lock_connection_mode: true };
    // The analytics client drops events from a browser that calls itself headless or driven.
    const beforeLoad = (page) =>
      page.addInitScript(() => {
        const agent = navigator.userAgent.replace('HeadlessChrome', 'Chrome');
        Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => agent });
        Object.defineProperty(Navigator.prototype, 'webdriver', { get: () => false });
      });
    const session = await openWebUi(browser, site, shell, { beforeLoad });
    opened.push(session);
    return session;
  }

  const analytics = () => hosted.analytics.state;
  // Everything that reached the hosted double but the device registration and the legal pages.
  const outsideCalls = () =>
    hosted.requests.filter((r) => r.path !== '/client/device/register' && !r.path.startsWith('/static/'));
  const log = (session) => () =>
    `analytics: ${JSON.stringify(analytics())}\nrequests: ${hosted.requests.map((r) => `${r.method} ${r.path}`).join(', ')}\npage log:\n${session.log.join('\n')}`;

  test('"No Thanks" sends nothing; "Okay" loads analytics and reports the path to the pixel', async () => {
    hosted.reset();
    const declined = await open();
    const banner = declined.page.getByRole('button', { name: 'No Thanks' });
    await banner.waitFor(WAIT);
    assert.equal(await declined.page.getByRole('button', { name: 'Okay' }).count(), 1);
    assert.deepEqual(analytics(), { pixels: [], events: [], remoteConfig: [] }, log(declined)());
    await banner.click();
    await banner.waitFor({ state: 'hidden', ...WAIT });
    // A navigation after the refusal still sends nothing, and the analytics client's code never loads.
    await declined.page.evaluate(() => {
      history.pushState(null, '', '/merge?file=x');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await declined.page.getByTestId('app-frame').waitFor(WAIT);
    const scripts = await declined.page.evaluate(() =>
      performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.includes('module.no-external')),
    );
    assert.deepEqual(scripts, []);
    assert.deepEqual(analytics(), { pixels: [], events: [], remoteConfig: [] }, log(declined)());
    assert.deepEqual(outsideCalls(), [], log(declined)());

    hosted.reset();
    const accepted = await open();
    const okay = accepted.page.getByRole('button', { name: 'Okay' });
    await okay.waitFor(WAIT);
    assert.deepEqual(outsideCalls(), []);
    await okay.click();
    await waitFor(() => analytics().pixels.length > 0 && analytics().events.length > 0, log(accepted));
    assert.deepEqual(analytics().pixels[0], { pxid: PIXEL_ID, path: '/', referrer: analytics().pixels[0].referrer });
    assert.ok(analytics().events.some((e) => e.event === '$opt_in' || e.event === '$pageview'), log(accepted)());
    assert.deepEqual(analytics().remoteConfig, [], log(accepted)());
    // The page's console reaches the test apart from its requests: the line may come after the events.
    await waitFor(() => accepted.log.some((line) => line.includes('Updated PostHog consent:') && line.includes('opted in')), log(accepted));

    // A later navigation reports its path alone; no query reaches either service.
    await accepted.page.evaluate(() => {
      history.pushState(null, '', '/merge?file=secret-name.pdf#page=2');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await waitFor(() => analytics().pixels.some((pixel) => pixel.path === '/merge'), log(accepted));
    await accepted.page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    assert.ok(!JSON.stringify(analytics()).includes('secret-name'), log(accepted)());
  });
});
