// The built web UI in chromium, started against the document-server double:
// the desktop start-up, the wait for the server's port and readiness, the
// status dot, and the application configuration fetched once it is ready.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { WEB_UI_DIST, launchChromium, openWebUi } from './support/browser.mjs';
import { startHostedDouble } from '../../../tests/doubles/hosted-service/hostedDouble.mjs';
import { startDocumentServer } from './support/documentServer.mjs';
import { serveFolder } from './support/staticServer.mjs';
import { TestShell } from './support/testShell.mjs';

const APP_CONFIG = '/api/v1/config/app-config';
const DOT = '[data-testid="backend-status-dot"]';
// The configuration request comes through the page's API client, which marks
// every request with the page's browser id; the health probe does not.
const fromApiClient = (headers) => Object.keys(headers).some((name) => name.toLowerCase() === 'x-browser-id');

// Keeps every status the dot shows, with its label and time, in `window.__dotStates`.
function recordDotStates(selector) {
  window.__dotStates = [];
  const seen = new WeakSet();
  const record = (dot) => {
    const state = `${dot.getAttribute('data-status')}|${dot.getAttribute('aria-label')}`;
    if (window.__dotStates.at(-1)?.state !== state) window.__dotStates.push({ state, at: Date.now() });
  };
  new MutationObserver(() => {
    const dot = document.querySelector(selector);
    if (!dot) return;
    record(dot);
    if (seen.has(dot)) return;
    seen.add(dot);
    new MutationObserver(() => record(dot)).observe(dot, { attributes: true });
  }).observe(document, { childList: true, subtree: true });
}

describe('start-up against the document server', { timeout: 90000 }, () => {
  let browser, site, hosted, server, starting, shell, opened;

  before(async () => {
    [browser, site, hosted] = await Promise.all([launchChromium(), serveFolder(WEB_UI_DIST), startHostedDouble()]);
    // As the shell does, the server is started in the background and its
    // port is known only once it printed it; it then reports itself not
    // ready for its first seconds.
    shell = new TestShell({ backendPort: () => server?.port ?? null, hostedUrl: hosted.url });
    shell.handle('start_backend', () => {
      starting ??= startDocumentServer({ QPDF_DOUBLE_READY_AFTER_MS: '3000' }).then(
        (started) => (server = started),
        (error) => opened?.log.push(`the document server did not start: ${error.message}`),
      );
      return 'Backend starting';
    });
    opened = await openWebUi(browser, site, shell, {
      beforeLoad: (page) => page.addInitScript(recordDotStates, DOT),
    });
  });
  after(async () => {
    await opened?.context.close();
    await browser?.close();
    await site?.close();
    await starting;
    await server?.close();
    await hosted?.close();
  });

  const context = () => `page log:\n${opened.log.join('\n')}`;

  test('the first launch sets up the hosted mode and starts the local server once', async () => {
    await opened.page.locator('[data-testid="app-frame"]').waitFor({ timeout: 45000 });
    assert.deepEqual(
      shell.callsOf('set_connection_mode').map((call) => call.args),
      [{ mode: 'saas', serverConfig: null }],
    );
    assert.equal(shell.callsOf('start_backend').length, 1, context());
  });

  test("the device registration reaches the hosted service with the shell's device id", async () => {
    let registration;
    for (let waited = 0; !registration && waited < 15000; waited += 100) {
      registration = hosted.requests.find((r) => r.method === 'POST' && r.path === '/client/device/register');
      if (!registration) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(registration, `no registration reached the hosted service\n${context()}`);
    assert.equal(registration.json.device_id, 'browser-test-device');
  });

  test('the dot turns healthy only once the server answered ready', async () => {
    const dot = opened.page.locator(`${DOT}[data-status="healthy"]`);
    await dot.waitFor({ timeout: 30000 });
    assert.equal(await dot.getAttribute('aria-label'), 'Backend Online');
    assert.equal(await dot.getAttribute('role'), 'status');

    // The port was polled until it came; probes went to it, and the first
    // ones found the server not ready yet.
    assert.ok(shell.callsOf('get_backend_port').length >= 2, context());
    const toServer = shell.httpExchanges.filter((e) => e.url.startsWith(`http://localhost:${server.port}/`));
    const probes = toServer.filter((e) => !fromApiClient(e.headers));
    assert.ok(probes.length >= 2, `${probes.length} probes`);
    for (const probe of probes) {
      assert.equal(probe.url, `http://localhost:${server.port}${APP_CONFIG}`);
      assert.equal(probe.method, 'GET');
    }
    assert.equal(JSON.parse(probes[0].answer).dependenciesReady, false);

    const firstReady = probes.find((e) => e.answer !== null && JSON.parse(e.answer).dependenciesReady === true);
    const states = await opened.page.evaluate(() => window.__dotStates);
    const healthy = states.findIndex((s) => s.state === 'healthy|Backend Online');
    const shown = states.map((s) => s.state).join('\n');
    assert.ok(healthy > 0, shown);
    assert.ok(states[healthy].at >= firstReady.answeredAt, 'the dot turned healthy before the server was ready');
    for (const { state } of states.slice(0, healthy)) {
      assert.match(state, /^(starting\|Checking backend status\.\.\.|unhealthy\|Backend Offline)$/, shown);
    }
  });

  // The landing gate may fetch it earlier too (its probe of the page's own
  // origin finds that up at once); the configuration in use is the one
  // fetched when the server turned ready.
  test('the application configuration is fetched from the server once it is ready', async () => {
    const toServer = shell.httpExchanges.filter((e) => e.url.startsWith(`http://localhost:${server.port}/`));
    const firstReady = toServer.find((e) => e.answer !== null && JSON.parse(e.answer).dependenciesReady === true);
    assert.ok(firstReady, 'no probe found the server ready');
    let fetched;
    for (let waited = 0; !fetched && waited < 10000; waited += 100) {
      fetched = server.requests().find((r) => r.path === APP_CONFIG && fromApiClient(r.headers));
      if (!fetched) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(fetched, `the configuration request never reached the server\n${context()}`);
    assert.equal(fetched.method, 'GET');

    let configRequests = [];
    for (let waited = 0; waited < 10000; waited += 100) {
      // Other API calls (the tools' endpoint availability) go out beside it.
      configRequests = shell.httpExchanges.filter((e) => e.url === `http://localhost:${server.port}${APP_CONFIG}` && fromApiClient(e.headers));
      if (configRequests.some((request) => request.sentAt >= firstReady.answeredAt)) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(
      configRequests.some((request) => request.sentAt >= firstReady.answeredAt),
      'the configuration was not fetched again once the server was ready',
    );
  });
});
