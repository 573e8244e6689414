// Small document-server requests of a signed-in self-hosted session against
// the same requests in hosted mode, in the release program: the web UI's own
// client (`apiClient`, reached through the page's automation handle) makes
// --requests GETs one after the other to the self-hosted double's
// "/api/v1/info/status", a route that answers the same whatever bearer comes
// with it. One program is provisioned to the double and signed in with a
// password, so its token lies in the keyring; the other stays in hosted mode
// with the document-server double as its local server (so that the client
// finds its local server ready, as a user's would) and sends the same GETs to
// the same double by its address, without a token. The two sides thus differ
// only by the self-hosted session's work per request: the token looked up and
// put on the request. Rounds alternate (the side that starts swaps), each
// side once untimed first; the output gives the runs, the medians and their
// ratio, and, for scale, what reading the keyring through the shell costs per
// call (the command the session keeper falls back to when it has no token).
//
// node bench/signin-requests.mjs [--rounds N] [--requests N], under a display
// and in a D-Bus session with an unlocked Secret Service (bench/run gives it
// both); the program, the provisioner and the document-server double come
// from build/release unless QPDF_BUILD_DIR says otherwise. The token is never
// printed: the bench only checks that the keyring holds one.

import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";

const top = path.resolve(import.meta.dirname, "..");
process.env.QPDF_BUILD_DIR ??= path.join(top, "build/release");
const { PROGRAM, RunningProgram, Sandbox, isGone, programWithServerDouble } = await import("../tests/e2e/program.mjs");
const { waitFor } = await import("../tests/e2e/webdriver.mjs");
const { startHostedDouble } = await import("../tests/doubles/hosted-service/hostedDouble.mjs");
const { benchOptions, median, withOutputOf } = await import("./options.mjs");

const run = promisify(execFile);
const PROVISIONER = path.join(path.dirname(path.dirname(PROGRAM)), "provisioner/tevkpdf_provisioner");
const ROUTE = "/api/v1/info/status";

const options = () => benchOptions("signin-requests.mjs", { rounds: 7, requests: 200 });

const ms = (value) => value.toFixed(0);

/** Whether the keyring holds the program's access token (its value stays here). */
async function keyringHasToken() {
  try {
    const { stdout } = await run("secret-tool", ["lookup", "service", "quorvane-pdf", "user", "auth-token"]);
    return stdout !== "";
  } catch (error) {
    if (error.code === 1 && !error.stderr) return false;
    throw new Error(`no Secret Service for the bench: ${error.stderr || error.message}`);
  }
}

const shownPage = (program, ids) =>
  program.page((names) => names.find((id) => document.querySelector(`[data-testid="${id}"]`)) ?? null, ids);

async function typeInto(program, selector, text) {
  await waitFor(() => program.page((s) => !!document.querySelector(s), selector), { timeout: 60000, what: selector });
  await program.session.sendKeys(await program.session.findElement(selector), text);
}


// Makes the program's user one past the first-use slides (as the browser
// tests start) and loads the page again, so that the slides' animated
// background does not keep the web process drawing while the bench runs; the
// signed-in program comes back signed in from the keyring, as after a restart.
async function pastFirstUse(program) {
  await program.page(() => {
    localStorage.setItem("onboarding::completed", "true");
    setTimeout(() => location.reload(), 0);
  });
  await waitFor(
    () =>
      program.page(
        () =>
          document.readyState === "complete" &&
          !!internals()?.key &&
          !!window.__QPDF_AUTOMATION__ &&
          !!document.querySelector('[data-testid="app-frame"]') &&
          !document.querySelector('[data-testid^="onboarding-"]'),
      ),
    { timeout: 120000, what: "the page loaded again, past the first-use slides" },
  );
  return program.page(() => document.getAnimations().filter((animation) => animation.playState === "running").length);
}

// `count` GETs through the page's client, one after the other; answers the
// milliseconds they took. Every answer must be the route's own. The loop runs
// in the page on its own and is polled for its end, so that a slow run is not
// cut short by the driver's script timeout. With `countKeyringReads` (an
// untimed run), the page's bridge calls of "get_auth_token" meanwhile are
// counted too.
async function timedGets(program, url, count, countKeyringReads = false) {
  await program.page(
    (address, n, counting) => {
      const client = window.__QPDF_AUTOMATION__?.apiClient;
      if (!client) throw new Error("the page has no automation handle (is navigator.webdriver set?)");
      window.__benchGets = null;
      const pageFetch = window.fetch;
      let keyringReads = 0;
      if (counting)
        window.fetch = (input, init) => {
          if (String(input?.url ?? input) === "ipc://localhost/get_auth_token") keyringReads += 1;
          return pageFetch(input, init);
        };
      void (async () => {
        const started = performance.now();
        for (let i = 0; i < n; i += 1) {
          const answer = await client.get(address, { skipBackendReadyCheck: true, suppressErrorToast: true });
          if (answer.status !== 200 || answer.data?.status !== "UP") throw new Error(`request ${i} answered ${answer.status}`);
        }
        return performance.now() - started;
      })()
        .finally(() => (window.fetch = pageFetch))
        .then(
          (took) => (window.__benchGets = { took, keyringReads }),
          (error) => (window.__benchGets = { error: String(error?.message ?? error) }),
        );
    },
    url,
    count,
    countKeyringReads,
  );
  const outcome = await waitFor(() => program.page(() => window.__benchGets), { timeout: 600000, interval: 250, what: "the GETs to end" });
  if (outcome.error) throw new Error(`in the page: ${outcome.error}`);
  return outcome;
}

// `count` calls of the shell's keyring read, one after the other (the value
// stays in the page).
async function timedKeyringReads(program, count) {
  const outcome = await program.page(async (n) => {
    const started = performance.now();
    for (let i = 0; i < n; i += 1) {
      const answer = await bridge("get_auth_token", {});
      if (answer.status !== 200) return { error: `get_auth_token answered ${answer.status}: ${answer.body}` };
      if (typeof answer.json !== "string" || answer.json === "") return { error: "the keyring read answered no token" };
    }
    return { took: performance.now() - started };
  }, count);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.took;
}

const { rounds, requests } = options();
if (!fs.existsSync(PROVISIONER)) throw new Error(`${PROVISIONER} is missing: build the program first`);
if (await keyringHasToken()) throw new Error("the keyring already holds the program's token: run the bench in a session of its own");

const server = await startHostedDouble({ kind: "selfHosted" });
const selfHostedBox = new Sandbox("bench-signin-self");
const hostedBox = new Sandbox("bench-signin-hosted");
let selfHosted;
let hosted;
try {
  const url = `${server.url}${ROUTE}`;

  // The hosted side: no provisioning, no sign-in; its local server is the
  // document-server double. It is made ready first: the two programs share
  // the keyring's entries (as every program of one user does), and a page of
  // a program without a signed-in user that loads clears the entry it finds
  // there, which would end the other program's session.
  hosted = await RunningProgram.start(hostedBox, [], { binary: programWithServerDouble(hostedBox) });
  await waitFor(() => hosted.call("get_backend_port"), { timeout: 180000, what: "the hosted program's local server" }).catch(
    withOutputOf(hostedBox),
  );
  await waitFor(async () => (await shownPage(hosted, ["app-frame"])) === "app-frame", { timeout: 120000, what: "the hosted workbench" });
  const hostedRunning = await pastFirstUse(hosted);

  // The self-hosted side: provisioned (locked to the double), signed in with a password.
  const provisioning = path.join(selfHostedBox.env.APPDATA, "Quorvane-PDF", "quorvane-provisioning.json");
  fs.mkdirSync(path.dirname(provisioning), { recursive: true });
  await run(PROVISIONER, ["--output", provisioning, "--url", server.url, "--lock", "true"]);
  server.selfHosted.addUser({ username: "bench@x.test", password: "pw-bench" });
  selfHosted = await RunningProgram.start(selfHostedBox);
  const selfHostedFailed = withOutputOf(selfHostedBox);
  await waitFor(async () => (await shownPage(selfHosted, ["login-page"])) === "login-page", {
    timeout: 120000,
    what: "the sign-in page",
  }).catch(selfHostedFailed);
  await typeInto(selfHosted, 'input[name="username"]', "bench@x.test");
  await typeInto(selfHosted, 'input[name="password"]', "pw-bench");
  await selfHosted.session.click(await selfHosted.session.findElement('form button[type="submit"]'));
  await waitFor(async () => (await shownPage(selfHosted, ["app-frame"])) === "app-frame", {
    timeout: 60000,
    what: "the workbench after signing in",
  }).catch(selfHostedFailed);
  if (!(await keyringHasToken())) throw new Error("signed in, but the keyring holds no token");
  // Loaded again past the first-use slides, the page restores the session from the keyring.
  const selfHostedRunning = await pastFirstUse(selfHosted);
  if (!(await keyringHasToken())) throw new Error("the keyring lost the token when the page loaded again");
  for (const [name, running] of [
    ["self-hosted", selfHostedRunning],
    ["hosted", hostedRunning],
  ])
    if (running) console.log(`  (the ${name} page still runs ${running} animations)`);

  const modes = [await selfHosted.call("get_connection_config"), await hosted.call("get_connection_config")].map((c) => c.mode);
  if (modes[0] !== "selfhosted" || modes[1] !== "saas") throw new Error(`the programs are in modes ${modes.join(" and ")}`);

  // Whether the self-hosted side's requests carry a bearer and the hosted side's none.
  const bearers = (from) => server.requests.slice(from).filter((r) => r.path === ROUTE).map((r) => "authorization" in r.headers);
  const sides = [
    { name: "self-hosted, signed in", program: selfHosted, runs: [] },
    { name: "hosted, no token", program: hosted, runs: [] },
  ];
  console.log(`signin-requests: ${requests} GETs of ${ROUTE} through the page's apiClient, ${rounds} rounds`);
  for (let round = 0; round <= rounds; round += 1) {
    const order = round % 2 ? [...sides].reverse() : sides;
    const shown = [];
    for (const side of order) {
      const from = server.requests.length;
      const { took, keyringReads } = await timedGets(side.program, url, requests, round === 0);
      const carried = bearers(from);
      const expected = side.program === selfHosted;
      if (carried.length !== requests || carried.some((has) => has !== expected))
        throw new Error(`${side.name}: ${carried.length} requests reached the double, ${carried.filter(Boolean).length} with a bearer`);
      if (round > 0) side.runs.push(took);
      shown.push(`${side.name} ${ms(took)} ms${round === 0 ? ` (${keyringReads} keyring reads through the bridge)` : ""}`);
    }
    console.log(`  ${round === 0 ? "untimed" : `round ${round}`}: ${shown.join(", ")}`);
  }
  const [a, b] = sides.map((side) => median(side.runs));
  console.log(
    `signin-requests: self-hosted signed in ${ms(a)} ms (${(a / requests).toFixed(2)} ms a request), ` +
      `hosted ${ms(b)} ms (${(b / requests).toFixed(2)} ms a request), ratio ${(a / b).toFixed(2)} (goal at most 1.15)`,
  );

  // Each round's two runs lie close in time: their ratio is less exposed to the machine's load drifting over the run.
  const paired = sides[0].runs.map((run, i) => run / sides[1].runs[i]);
  console.log(`  median of the rounds' own ratios ${median(paired).toFixed(2)} (from ${Math.min(...paired).toFixed(2)} to ${Math.max(...paired).toFixed(2)})`);

  // For scale: the keyring read through the shell, as often, in the signed-in program.
  const reads = [];
  for (let round = 0; round < 3; round += 1) reads.push(await timedKeyringReads(selfHosted, requests));
  const read = median(reads);
  if (!(await keyringHasToken())) throw new Error("the keyring lost the token during the bench");
  console.log(`  for scale: ${requests} keyring reads through the shell (get_auth_token) ${ms(read)} ms, ${(read / requests).toFixed(2)} ms a read`);
} finally {
  for (const [program, box] of [
    [selfHosted, selfHostedBox],
    [hosted, hostedBox],
  ]) {
    await program?.stop();
    if (program?.pid && !isGone(program.pid)) process.kill(program.pid, "SIGKILL");
    await box.remove();
  }
  // The signed-in program leaves its token behind; the keyring is the bench session's own.
  await run("secret-tool", ["clear", "service", "quorvane-pdf", "user", "auth-token"]).catch(() => undefined);
  await server.close();
}
