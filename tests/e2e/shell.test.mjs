// End-to-end tests of the real program under X: start-up paths, later
// launches, deep links, closing the window, and the command bridge's guard.

import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { PROGRAM, RunningProgram, Sandbox, isGone, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const count = (lines, line) => lines.filter((l) => l === line).length;

// Events are carried to the page through the main loop: a pause this long
// after the first one lets any duplicate arrive too.
const SETTLE_MS = 750;

// The names of the files the web UI lists as open (the workbench's menu of
// open files, opened and closed again): the page takes the shell's queue of
// opened files as soon as it can.
const openFileNames = (program) =>
  program.page(async () => {
    const chevron = document.querySelector('[data-testid="view-switch-viewer"] .view-switch-chevron');
    if (!chevron) return [];
    const until = async (condition) => {
      for (let waited = 0; !condition(); waited += 20) {
        if (waited > 20000) throw new Error("the menu of open files did not follow");
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    };
    const menu = () => document.querySelector('[data-testid="viewer-file-menu"]');
    chevron.click();
    await until(() => menu());
    const names = Array.from(menu().querySelectorAll('[data-testid="viewer-file-name"]'), (e) => e.getAttribute("data-name"));
    chevron.click();
    await until(() => !menu());
    return names;
  });
const takes = (log) => log.filter((line) => line.startsWith("📂 Returning and clearing")).length;

describe("started with a PDF path and a missing path", { timeout: 120000 }, () => {
  let sandbox, program, pdf, missing;

  before(async () => {
    sandbox = new Sandbox("first");
    pdf = sandbox.file("first.pdf");
    missing = path.join(sandbox.files, "missing.pdf");
    program = await RunningProgram.start(sandbox, [pdf, missing]);
    await program.recordEvents();
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  test("only the PDF is queued, with one start-up line, and no files-changed", async () => {
    await waitFor(async () => (await openFileNames(program)).length > 0, { what: "the page to list the opened file" });
    assert.deepEqual(await openFileNames(program), ["first.pdf"]);
    assert.equal(takes(sandbox.shellLog()), 1);
    const log = sandbox.shellLog();
    assert.equal(count(log, `📂 Initial file from command line: ${pdf}`), 1, log.join("\n"));
    assert.ok(!log.some((line) => line.includes(missing)), log.join("\n"));
    await sleep(SETTLE_MS);
    assert.deepEqual(await program.events(), []);
  });

  test("the bridge refuses unknown commands and calls without this launch's key", async () => {
    const before = takes(sandbox.shellLog());
    const unknown = await program.page(() => bridge("no_such_command"));
    assert.deepEqual([unknown.status, unknown.body], [400, "Command no_such_command not found"]);

    // Each refused call would have emptied the queue.
    const refusals = await program.page(async () => {
      const key = internals().key;
      const other = key.slice(0, -1) + (key.endsWith("0") ? "1" : "0");
      const cases = {
        "no key": {},
        "empty key": { "X-Qpdf-Key": "" },
        "wrong key": { "X-Qpdf-Key": other },
        "key with more": { "X-Qpdf-Key": key + "0" },
        "unknown command, no key": {},
      };
      const answers = {};
      for (const [name, headers] of Object.entries(cases)) {
        const command = name.startsWith("unknown") ? "no_such_command" : "pop_opened_files";
        answers[name] = (await bridge(command, {}, headers)).status;
      }
      return answers;
    });
    assert.deepEqual(refusals, {
      "no key": 403,
      "empty key": 403,
      "wrong key": 403,
      "key with more": 403,
      "unknown command, no key": 403,
    });
    // No refused call took the queue.
    assert.equal(takes(sandbox.shellLog()), before);
  });

  test("a frame of another origin gets no key and cannot call even with it", async () => {
    // A sandboxed frame has an opaque origin: it stands for any page that is
    // not the program's own.
    await program.page(
      () =>
        new Promise((resolve) => {
          const frame = document.createElement("iframe");
          frame.id = "foreign";
          frame.setAttribute("sandbox", "allow-scripts");
          frame.onload = () => resolve();
          document.body.appendChild(frame);
        }),
    );
    const key = await program.page(() => internals().key);
    const before = takes(sandbox.shellLog());
    await program.session.switchToFrame(await program.session.findElement("#foreign"));
    let inFrame;
    try {
      inFrame = await program.page(async (leaked) => {
        const seen = typeof window.__QPDF_INTERNALS__;
        let outcome;
        try {
          const response = await fetch("ipc://localhost/pop_opened_files", {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Qpdf-Key": leaked },
            body: "{}",
          });
          outcome = response.status;
        } catch (error) {
          outcome = "network error";
        }
        return { seen, origin: self.origin, outcome };
      }, key);
    } finally {
      await program.session.switchToTop();
    }
    assert.equal(inFrame.seen, "undefined");
    assert.equal(inFrame.origin, "null");
    assert.ok([403, "network error"].includes(inFrame.outcome), `the call answered ${inFrame.outcome}`);
    assert.equal(takes(sandbox.shellLog()), before);
  });
});

describe("launched again while it runs", { timeout: 180000 }, () => {
  let sandbox, program;

  before(async () => {
    sandbox = new Sandbox("again");
    program = await RunningProgram.start(sandbox);
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  // The second launch must end before it opens a window: its own set-up
  // never runs, and the running instance's set-up ran exactly once.
  function assertEndedWithoutWindow(second) {
    assert.deepEqual([second.code, second.signal], [0, null], second.stdout + second.stderr);
    assert.ok(!second.stdout.includes("Application setup started"), second.stdout);
    assert.equal(count(sandbox.shellLog(), "🚀 Application setup started"), 1);
  }

  test("with two paths: both are queued in order and files-changed is sent once", async () => {
    const later = sandbox.file("z-later.pdf");
    const earlier = sandbox.file("a-earlier.pdf");
    // A relative name is taken against the running instance's folder, not
    // the second launch's, where alone this one exists.
    const elsewhere = path.dirname(sandbox.file("elsewhere/only-here.pdf"));
    await program.call("pop_opened_files");
    await program.recordEvents();

    const second = await program.launchAgain([later, "only-here.pdf", earlier], { cwd: elsewhere });
    assertEndedWithoutWindow(second);

    await waitFor(async () => (await program.events()).length > 0, { what: "files-changed" });
    await sleep(SETTLE_MS);
    assert.deepEqual(await program.events(), [{ event: "files-changed", payload: null }]);
    // The page takes both, in order.
    await waitFor(async () => (await openFileNames(program)).length === 2, { what: "the page to list both files" });
    assert.deepEqual(await openFileNames(program), ["z-later.pdf", "a-earlier.pdf"]);

    const log = sandbox.shellLog();
    const args = [program.binary, later, "only-here.pdf", earlier].map((a) => `"${a}"`).join(", ");
    assert.equal(count(log, `📂 Second instance detected with args: [${args}]`), 1, log.join("\n"));
    assert.deepEqual(
      log.filter((line) => line.startsWith("📂 Forwarding file to existing instance: ")),
      [later, earlier].map((file) => `📂 Forwarding file to existing instance: ${file}`),
    );
  });

  test("with a tevkpdf link: the page gets the whole link, the log shows it without query and fragment", async () => {
    const link = "tevkpdf://auth/callback?code=e2e-code-4711&state=s1#access_token=e2e-token-0815";
    await program.call("pop_opened_files");
    await program.recordEvents();

    const second = await program.launchAgain([link]);
    assertEndedWithoutWindow(second);

    await waitFor(async () => (await program.events()).length >= 2, { what: "deep-link and files-changed" });
    await sleep(SETTLE_MS);
    const events = await program.events();
    assert.deepEqual(
      events.filter((e) => e.event === "deep-link"),
      [{ event: "deep-link", payload: link }],
    );
    assert.equal(events.filter((e) => e.event === "files-changed").length, 1);
    assert.deepEqual(await program.call("get_opened_files"), []);

    const log = sandbox.shellLog();
    assert.equal(count(log, "🔗 Dispatching deep link: tevkpdf://auth/callback"), 1, log.join("\n"));
    assert.equal(
      count(log, `📂 Second instance detected with args: ["${program.binary}", "tevkpdf://auth/callback"]`),
      1,
      log.join("\n"),
    );
    const history = (await program.call("get_shell_logs")).join("\n");
    for (const [where, text] of Object.entries({
      "shell log file": log.join("\n"),
      "shell log history": history,
      "program output": sandbox.programOutput(),
      "second launch output": second.stdout + second.stderr,
    })) {
      for (const secret of ["e2e-code-4711", "e2e-token-0815"])
        assert.ok(!text.includes(secret), `${where} shows ${secret}`);
    }
  });
});

// A file name that is not UTF-8 ("caf" and the Latin-1 byte of "é") names a
// file no text can name: the program refuses it with a clear line and goes on.
describe("handed a path that is not UTF-8", { timeout: 180000 }, () => {
  let sandbox, program, fine, shown;

  before(async () => {
    sandbox = new Sandbox("not-utf8");
    fine = sandbox.file("fine.pdf");
    const latin1 = Buffer.concat([Buffer.from(`${sandbox.files}/caf`), Buffer.from([0xe9]), Buffer.from(".pdf")]);
    fs.writeFileSync(latin1, "%PDF-1.4\n%%EOF\n");
    shown = `${sandbox.files}/caf\uFFFD.pdf`;
    // Arguments travel as text through the driver and node: a wrapper puts
    // the raw name last on the program's command line, on every launch.
    const wrapper = path.join(sandbox.root, "with-latin1-name");
    fs.writeFileSync(wrapper, `#!/bin/sh\nexec '${PROGRAM}' "$@" "$(printf '${sandbox.files}/caf\\351.pdf')"\n`, {
      mode: 0o755,
    });
    program = await RunningProgram.start(sandbox, [fine], { binary: wrapper });
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  const refusal = (where) => `⚠️ Skipped file from ${where}: the path "${shown}" is not valid UTF-8 text`;

  test("on the command line: only the UTF-8 path is queued and the other is refused in the log", async () => {
    await waitFor(async () => (await openFileNames(program)).length > 0, { what: "the page to list the opened file" });
    assert.deepEqual(await openFileNames(program), ["fine.pdf"]);
    const log = sandbox.shellLog();
    assert.equal(count(log, `📂 Initial file from command line: ${fine}`), 1, log.join("\n"));
    assert.equal(count(log, refusal("command line")), 1, log.join("\n"));
  });

  test("from a second launch: the same, files-changed is sent and the program goes on", async () => {
    await program.recordEvents();
    const later = sandbox.file("later.pdf");

    const second = await program.launchAgain([later]);
    assert.deepEqual([second.code, second.signal], [0, null], second.stdout + second.stderr);
    await waitFor(async () => (await program.events()).length > 0, { what: "files-changed" });
    assert.deepEqual(await program.events(), [{ event: "files-changed", payload: null }]);
    await waitFor(async () => (await openFileNames(program)).length === 2, { what: "the page to list the later file" });
    assert.deepEqual(await openFileNames(program), ["fine.pdf", "later.pdf"]);
    const log = sandbox.shellLog();
    assert.equal(count(log, `📂 Forwarding file to existing instance: ${later}`), 1, log.join("\n"));
    assert.equal(count(log, refusal("second instance")), 1, log.join("\n"));
    assert.ok(!isGone(program.pid), "the program ended");
  });
});

test("closing the window logs the close, then the exit, and stops the local server", { timeout: 120000 }, async () => {
  const sandbox = new Sandbox("close");
  const record = path.join(sandbox.root, "server-launch.json");
  let program, server;
  try {
    const binary = programWithServerDouble(sandbox);
    program = await RunningProgram.start(sandbox, [], { binary, env: { QPDF_DOUBLE_RECORD: record } });

    const port = await waitFor(() => program.call("get_backend_port"), { timeout: 60000, what: "the local server" });
    server = JSON.parse(fs.readFileSync(record, "utf8"));
    assert.equal(Number(server.env.SHELL_PARENT_PID), program.pid);
    assert.ok(!isGone(server.pid), "the local server is not running");

    // The web UI's close guard holds the close and ends it with a bridge call
    // of its own, so the driver may still list the window when it answers:
    // what counts is that the program then ends.
    const remaining = await program.session.closeWindow();
    assert.ok(remaining.length <= 1, `windows left: ${remaining}`);
    await program.waitForExit();

    const log = sandbox.shellLog();
    const closeLine = "🔄 Window close requested (will cleanup on actual exit)...";
    const exitLine = "🔄 App exit requested, cleaning up...";
    const stopLine = `✅ Backend process (PID: ${server.pid}) terminated during cleanup`;
    assert.equal(count(log, closeLine), 1, log.join("\n"));
    assert.equal(count(log, exitLine), 1, log.join("\n"));
    assert.ok(log.indexOf(closeLine) < log.indexOf(exitLine), log.join("\n"));
    assert.ok(log.indexOf(exitLine) < log.indexOf(stopLine), log.join("\n"));

    assert.ok(isGone(server.pid), "the local server outlived the program");
    const refused = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => (socket.destroy(), resolve(false)));
      socket.once("error", () => resolve(true));
    });
    assert.ok(refused, `port ${port} still answers`);
  } finally {
    await program?.stop();
    if (server && !isGone(server.pid)) process.kill(server.pid, "SIGKILL");
    await sandbox.remove();
  }
});
