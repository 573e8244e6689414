// The real program under test: each launch gets a folder of its own for its
// home, XDG folders, run-time folder (and so its own single-instance socket)
// and APPDATA, is started through WebKitWebDriver, and is driven through its
// page.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, waitFor } from "./webdriver.mjs";

const top = path.resolve(import.meta.dirname, "../..");
const build = path.resolve(process.env.QPDF_BUILD_DIR ?? path.join(top, "build/test"));
export const PROGRAM = path.join(build, "app/quorvane-pdf");
export const DOUBLE_JAR = path.join(build, "tests/doubles/document-server/quorvane-pdf-double.jar");
const UBSAN_SUPPRESSIONS = path.join(import.meta.dirname, "ubsan.supp");

// The page's side of the tests: `bridge` makes one call the way the web UI
// does, and `events` records the shell's events once `recordEvents` ran.
const PAGE_PRELUDE = `
const internals = () => window.__QPDF_INTERNALS__;
const bridge = async (name, args = {}, headers = { "X-Qpdf-Key": internals().key }) => {
  const response = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(args),
  });
  const body = await response.text();
  let json;
  try { json = JSON.parse(body); } catch {}
  return { status: response.status, body, json };
};
// The same with the call's bytes as the raw body, the arguments beside them.
const bridgeBytes = async (name, args, bytes, headers = { "X-Qpdf-Key": internals().key }) => {
  const response = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: {
      "Content-Type": "application/octet-stream",
      "X-Qpdf-Args": encodeURIComponent(JSON.stringify(args)),
      ...headers,
    },
    body: bytes,
  });
  const raw = new Uint8Array(await response.arrayBuffer());
  const body = new TextDecoder().decode(raw);
  return { status: response.status, body, bytes: Array.from(raw) };
};
const call = async (name, args) => {
  const answer = await bridge(name, args);
  if (answer.status !== 200) throw new Error(name + " answered " + answer.status + ": " + answer.body);
  return answer.json;
};
`;

function processState(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { state: fields[0], ppid: Number(fields[1]) };
  } catch {
    return null;
  }
}

// Gone, or dead and waiting only to be reaped.
export function isGone(pid) {
  const state = processState(pid);
  return state === null || state.state === "Z" || state.state === "X";
}

function childrenOf(ppid) {
  return fs
    .readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && processState(entry)?.ppid === ppid)
    .map(Number);
}

export class Sandbox {
  constructor(name) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `qpdf-e2e-${name}-`));
    const folder = (...parts) => {
      const dir = path.join(this.root, ...parts);
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
      return dir;
    };
    this.files = folder("files");
    this.env = {
      ...process.env,
      HOME: folder("home"),
      XDG_DATA_HOME: folder("home/.local/share"),
      XDG_CONFIG_HOME: folder("home/.config"),
      XDG_CACHE_HOME: folder("home/.cache"),
      XDG_RUNTIME_DIR: folder("runtime"),
      APPDATA: folder("appdata"),
      UBSAN_OPTIONS: [process.env.UBSAN_OPTIONS, `suppressions=${UBSAN_SUPPRESSIONS}`].filter(Boolean).join(":"),
    };
    this.output = path.join(this.root, "program-output.log");
  }

  file(name, content = "%PDF-1.4\n%%EOF\n") {
    const file = path.join(this.files, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
    return file;
  }

  // The shell log's messages, in order, without their time stamps.
  shellLog() {
    const file = path.join(this.env.APPDATA, "Quorvane-PDF/logs/shell-backend.log");
    if (!fs.existsSync(file)) return [];
    return fs
      .readFileSync(file, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => line.replace(/^\d+: /, ""));
  }

  // Makes a recording script this user's handler of mailto:, http: and
  // https: links, so that whatever the program hands to the desktop is
  // written down instead of opening a browser or a mail client. Answers the
  // file the links go to, one a line.
  recordOpenedLinks() {
    const record = path.join(this.root, "opened-links.txt");
    const script = path.join(this.root, "record-link");
    fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
    const applications = path.join(this.env.XDG_DATA_HOME, "applications");
    fs.mkdirSync(applications, { recursive: true });
    const schemes = ["mailto", "http", "https"].map((scheme) => `x-scheme-handler/${scheme}`);
    fs.writeFileSync(
      path.join(applications, "e2e-link-recorder.desktop"),
      [
        "[Desktop Entry]",
        "Type=Application",
        "Name=Link recorder",
        `Exec=${script} %u`,
        "NoDisplay=true",
        `MimeType=${schemes.join(";")};`,
        "",
      ].join("\n"),
    );
    fs.writeFileSync(
      path.join(this.env.XDG_CONFIG_HOME, "mimeapps.list"),
      ["[Default Applications]", ...schemes.map((type) => `${type}=e2e-link-recorder.desktop`), ""].join("\n"),
    );
    return record;
  }

  programOutput() {
    return fs.existsSync(this.output) ? fs.readFileSync(this.output, "utf8") : "";
  }

  // What still runs with this folder's environment: the program's WebKit
  // helper processes may outlive it for a moment.
  processes() {
    const marker = `APPDATA=${this.env.APPDATA}`;
    return fs.readdirSync("/proc").filter((entry) => {
      if (!/^\d+$/.test(entry) || isGone(entry)) return false;
      try {
        return fs.readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(marker);
      } catch {
        return false;
      }
    });
  }

  async remove() {
    try {
      await waitFor(() => this.processes().length === 0, { timeout: 10000, what: "the program's processes to end" });
    } catch {
      for (const pid of this.processes()) process.kill(Number(pid), "SIGKILL");
      await waitFor(() => this.processes().length === 0, { what: "the program's processes to end" });
    }
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

export class RunningProgram {
  // Starts `binary` (the built program unless given) with `args` through a
  // driver of its own.
  static async start(sandbox, args = [], { binary = PROGRAM, env = {} } = {}) {
    if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: build the program first`);
    const driver = await Driver.start({ env: { ...sandbox.env, ...env }, cwd: sandbox.root, logFile: sandbox.output });
    const program = new RunningProgram(sandbox, driver, binary);
    try {
      program.session = await driver.newSession(binary, ["--automation", ...args]);
      const started = childrenOf(driver.pid);
      if (started.length !== 1) throw new Error(`the driver runs ${started.length} programs, not one`);
      program.pid = started[0];
      await waitFor(() => program.page(() => document.readyState === "complete" && !!internals()?.key), {
        what: "the page and its bridge",
      });
    } catch (error) {
      await program.stop();
      error.message += `\n--- program output ---\n${sandbox.programOutput()}`;
      throw error;
    }
    return program;
  }

  constructor(sandbox, driver, binary) {
    this.sandbox = sandbox;
    this.driver = driver;
    this.binary = binary;
  }

  // Runs `fn` (an async function, by its source) in the current frame with
  // `args`; the page prelude's helpers are in its scope.
  async page(fn, ...args) {
    const source = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      ${PAGE_PRELUDE}
      Promise.resolve()
        .then(() => (${fn.toString()})(...args))
        .then((value) => done({ value }), (error) => done({ error: String((error && error.stack) || error) }));`;
    const outcome = await this.session.executeAsync(source, args);
    if (outcome && "error" in outcome) throw new Error(`in the page: ${outcome.error}`);
    return outcome?.value ?? null;
  }

  call(name, args = {}) {
    return this.page((n, a) => call(n, a), name, args);
  }

  // From here on the page keeps every "files-changed" and "deep-link" event.
  recordEvents() {
    return this.page(() => {
      window.__e2eEvents = [];
      if (!window.__e2eListening) {
        for (const name of ["files-changed", "deep-link"])
          internals().listen(name, (event) => window.__e2eEvents.push(event));
        window.__e2eListening = true;
      }
    });
  }

  events() {
    return this.page(() => window.__e2eEvents);
  }

  // Launches the program again, directly, in the same environment.
  launchAgain(args, { cwd = this.sandbox.root, timeout = 60000 } = {}) {
    return new Promise((resolve, reject) => {
      const child = spawn(this.binary, args, { env: this.sandbox.env, cwd, stdio: ["ignore", "pipe", "pipe"] });
      let stdout = "";
      let stderr = "";
      child.stdout.on("data", (chunk) => (stdout += chunk));
      child.stderr.on("data", (chunk) => (stderr += chunk));
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        reject(new Error(`the second launch did not end within ${timeout} ms\n${stdout}\n${stderr}`));
      }, timeout);
      child.once("error", reject);
      child.once("close", (code, signal) => {
        clearTimeout(timer);
        resolve({ code, signal, stdout, stderr });
      });
    });
  }

  async waitForExit(timeout = 30000) {
    await waitFor(() => isGone(this.pid), { timeout, what: `the program (pid ${this.pid}) to exit` });
  }

  async stop() {
    try {
      await this.session?.delete();
    } catch {
      // the session may already be gone with its window
    }
    await this.driver.stop();
    // The driver ends the program with the session; should it have left it
    // running, it goes now.
    if (this.pid && !isGone(this.pid)) {
      try {
        await waitFor(() => isGone(this.pid), { timeout: 5000 });
      } catch {
        process.kill(this.pid, "SIGKILL");
      }
    }
  }
}

// A folder laid out the way the program looks for its local server beside
// its executable: a copy of the program, runtime/jre (this machine's Java
// runtime) and libs/ with the document-server double.
export function programWithServerDouble(sandbox) {
  if (!fs.existsSync(DOUBLE_JAR)) throw new Error(`${DOUBLE_JAR} is missing: build document_server_double first`);
  const dir = path.join(sandbox.root, "install");
  fs.mkdirSync(path.join(dir, "runtime"), { recursive: true });
  fs.mkdirSync(path.join(dir, "libs"), { recursive: true });
  const binary = path.join(dir, "quorvane-pdf");
  try {
    fs.linkSync(PROGRAM, binary);
  } catch {
    fs.copyFileSync(PROGRAM, binary);
  }
  fs.chmodSync(binary, 0o755);
  const javaHome = path.dirname(path.dirname(fs.realpathSync("/usr/bin/java")));
  fs.symlinkSync(javaHome, path.join(dir, "runtime/jre"));
  fs.symlinkSync(DOUBLE_JAR, path.join(dir, "libs", path.basename(DOUBLE_JAR)));
  return binary;
}
