// The embedded web UI in the real program: it renders in the window, the
// program starts its local server (the document-server double), the web UI
// finds it healthy and then fetches the application configuration from it.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { RunningProgram, Sandbox, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const APP_CONFIG = "/api/v1/config/app-config";

describe("the web UI with the local server", { timeout: 180000 }, () => {
  let sandbox, program, requestLog;

  // The double's request log: one JSON line per request it received.
  const requests = () =>
    fs.existsSync(requestLog)
      ? fs.readFileSync(requestLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
      : [];

  before(async () => {
    sandbox = new Sandbox("webui");
    requestLog = path.join(sandbox.root, "server-requests.jsonl");
    const binary = programWithServerDouble(sandbox);
    program = await RunningProgram.start(sandbox, [], { binary, env: { QPDF_DOUBLE_REQUESTS: requestLog } });
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  const output = () => `--- program output ---\n${sandbox.programOutput()}`;

  test("the window shows the web UI's application frame", async () => {
    await waitFor(() => program.page(() => !!document.querySelector('#root [data-testid="app-frame"]')), {
      timeout: 30000,
      what: "the application frame",
    });
    const page = await program.page(() => ({ title: document.title, lang: document.documentElement.lang }));
    assert.deepEqual(page, { title: "TevkPDF", lang: "en-GB" });
  });

  test("the local server starts and the status dot turns healthy", async () => {
    const port = await waitFor(() => program.call("get_backend_port"), { timeout: 60000, what: "the local server's port" });
    assert.ok(Number.isInteger(port) && port > 0, String(port));
    const dot = await waitFor(
      () =>
        program.page(() => {
          const element = document.querySelector('[data-testid="backend-status-dot"]');
          return element?.getAttribute("data-status") === "healthy"
            ? { label: element.getAttribute("aria-label"), role: element.getAttribute("role") }
            : null;
        }),
      { timeout: 60000, what: "the status dot to turn healthy" },
    ).catch((error) => {
      error.message += `\n${output()}`;
      throw error;
    });
    assert.deepEqual(dot, { label: "Backend Online", role: "status" });
  });

  test("the application configuration is fetched from the local server", async () => {
    // The configuration request comes through the page's API client, which
    // marks every request with the page's browser id; the health probes do not.
    const fetched = await waitFor(
      () => requests().find((r) => r.path === APP_CONFIG && "x-browser-id" in r.headers),
      { timeout: 30000, what: "the configuration request to reach the server" },
    ).catch((error) => {
      error.message += `\nrequests: ${JSON.stringify(requests(), null, 1)}\n${output()}`;
      throw error;
    });
    assert.equal(fetched.method, "GET");
    // The web UI asks for the configuration only once a probe found the server ready.
    const all = requests();
    const firstProbe = all.findIndex((r) => r.path === APP_CONFIG && !("x-browser-id" in r.headers));
    const firstFetch = all.findIndex((r) => r.path === APP_CONFIG && "x-browser-id" in r.headers);
    assert.ok(firstProbe >= 0, "no health probe reached the server");
    assert.ok(firstProbe < firstFetch, "the configuration was fetched before any probe");
  });

  test("the page's storage may grow past the web view's fixed cap", async () => {
    // Left alone, the engine gives an origin 1000 MiB; the program gives it a
    // share of the disk instead, and the page can estimate it.
    const { quota } = await program.page(() => navigator.storage.estimate());
    assert.ok(quota > 1000 * 1024 ** 2, `quota ${quota}`);
  });

  test("the page's own origin serves files and refuses anything posted to it", async () => {
    const statuses = await program.page(async () => {
      const status = async (path, init) => (await fetch(path, init)).status;
      return [
        await status("/", {}),
        await status("/login", { method: "HEAD" }),
        await status("/api/v1/mobile-scanner/upload/x", { method: "POST", body: "x" }),
        await status("/", { method: "PUT", body: "x" }),
      ];
    });
    assert.deepEqual(statuses, [200, 200, 405, 405]);
  });
});
