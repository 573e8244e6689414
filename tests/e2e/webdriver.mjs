// A small client of the WebDriver protocol, as WebKitWebDriver speaks it:
// the driver process, one session, scripts in the page, frames and windows.

import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The timeout only bounds a fault: on a busy machine the state may take long to come.
export async function waitFor(check, { timeout = 60000, interval = 50, what = "the condition" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error}: ${value?.message}`);
    this.status = status;
    this.error = value?.error;
  }
}

// The driver process, listening on a port of its own; whatever it starts
// inherits its environment and working directory, and writes to `logFile`.
export class Driver {
  static async start({ env, cwd, logFile }) {
    const port = await freePort();
    const out = fs.openSync(logFile, "a");
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, cwd, stdio: ["ignore", out, out] });
    fs.closeSync(out);
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    const failed = new Promise((_, reject) => child.once("error", reject));
    const driver = new Driver(child, port, exited);
    await Promise.race([
      failed,
      exited.then(({ code }) => {
        throw new Error(`WebKitWebDriver exited with code ${code} before it answered`);
      }),
      waitFor(async () => (await driver.request("GET", "/status")).ready, { what: "WebKitWebDriver" }),
    ]);
    return driver;
  }

  constructor(child, port, exited) {
    this.child = child;
    this.base = `http://127.0.0.1:${port}`;
    this.exited = exited;
  }

  get pid() {
    return this.child.pid;
  }

  async request(method, path, body, timeout = 60000) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
    const answer = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, answer.value);
    return answer.value;
  }

  async newSession(binary, args) {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill("SIGTERM");
    await this.exited;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  command(method, path, body, timeout) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, timeout);
  }

  // Runs `source` (a function body) as an asynchronous script; it finishes
  // by calling its last argument.
  executeAsync(source, args = []) {
    return this.command("POST", "/execute/async", { script: source, args });
  }

  execute(source, args = []) {
    return this.command("POST", "/execute/sync", { script: source, args });
  }

  async findElement(selector) {
    const value = await this.command("POST", "/element", { using: "css selector", value: selector });
    return { [ELEMENT_KEY]: value[ELEMENT_KEY] };
  }

  // Types `text` into the element, as the user would.
  sendKeys(element, text) {
    return this.command("POST", `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  click(element) {
    return this.command("POST", `/element/${element[ELEMENT_KEY]}/click`, {});
  }

  switchToFrame(element) {
    return this.command("POST", "/frame", { id: element });
  }

  switchToTop() {
    return this.command("POST", "/frame", { id: null });
  }

  windowHandles() {
    return this.command("GET", "/window/handles");
  }

  closeWindow() {
    return this.command("DELETE", "/window");
  }

  delete() {
    return this.command("DELETE", "");
  }
}
