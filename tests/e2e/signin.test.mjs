// Sign-in in the real program: a provisioning file written by
// tevkpdf_provisioner names the self-hosted double; the user signs in with a
// password, the token lands in the desktop keyring (the test session's
// Secret Service) and the session survives a restart. Single sign-on goes
// through the system browser (the recording link handler) and comes back as
// a second launch with a tevkpdf: link; a session the server refuses to
// refresh ends with the keyring emptied.
//
// The keyring entries are the program's own (service "quorvane-pdf"), shared
// by every program in the test session: the tests here run one after the
// other.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { startHostedDouble } from "../doubles/hosted-service/hostedDouble.mjs";
import { PROGRAM, RunningProgram, Sandbox } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const run = promisify(execFile);
const PROVISIONER = path.join(path.dirname(path.dirname(PROGRAM)), "provisioner/tevkpdf_provisioner");

/** The program's access token in the keyring, or null. */
async function keyringToken() {
  try {
    const { stdout } = await run("secret-tool", ["lookup", "service", "quorvane-pdf", "user", "auth-token"]);
    return stdout === "" ? null : stdout;
  } catch (error) {
    // secret-tool exits 1 without output when there is no such entry.
    if (error.code === 1 && !error.stderr) return null;
    throw error;
  }
}

async function provision(sandbox, serverUrl) {
  const file = path.join(sandbox.env.APPDATA, "Quorvane-PDF", "quorvane-provisioning.json");
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await run(PROVISIONER, ["--output", file, "--url", serverUrl, "--lock", "true"]);
  return file;
}

function connectionStore(sandbox) {
  const file = path.join(sandbox.env.XDG_DATA_HOME, "tevk.pdf.dev", "connection.json");
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : null;
}

// The page's route once it shows one of the named test ids.
function shownPage(program, ids) {
  return program.page(
    (names) => names.find((id) => document.querySelector(`[data-testid="${id}"]`)) ?? null,
    ids,
  );
}

async function typeInto(program, selector, text) {
  await waitFor(() => program.page((s) => !!document.querySelector(s), selector), { timeout: 30000, what: selector });
  await program.session.sendKeys(await program.session.findElement(selector), text);
}

describe("sign-in in the real program", { timeout: 300000 }, () => {
  let server;

  before(async () => {
    if (!fs.existsSync(PROVISIONER)) throw new Error(`${PROVISIONER} is missing: build the program first`);
    server = await startHostedDouble({ kind: "selfHosted" });
    // The keyring must be there; the test session provides one.
    await run("secret-tool", ["lookup", "service", "quorvane-pdf", "user", "no-such-entry"]).catch((error) => {
      if (error.code !== 1 || error.stderr) throw new Error(`no Secret Service for the test: ${error.stderr || error.message}`);
    });
  });
  after(() => server?.close());

  describe("password sign-in, kept across a restart", () => {
    let sandbox, program;
    before(() => {
      sandbox = new Sandbox("signin");
    });
    after(async () => {
      await program?.stop();
      await sandbox?.remove();
    });

    test("the provisioning file names the server; a new user is asked to sign in", async () => {
      const file = await provision(sandbox, server.url);
      assert.deepEqual(JSON.parse(fs.readFileSync(file, "utf8")), { serverUrl: server.url, lockConnectionMode: true });
      program = await RunningProgram.start(sandbox);
      await waitFor(async () => (await shownPage(program, ["login-page"])) === "login-page", {
        timeout: 60000,
        what: "the sign-in page",
      }).catch((error) => {
        error.message += `\n${sandbox.programOutput()}`;
        throw error;
      });
      assert.equal(fs.existsSync(file), false, "the per-user provisioning file was not removed");
      assert.equal(await program.page(() => location.pathname), "/login");
      assert.ok(server.requests.some((r) => r.path === "/api/v1/config/app-config"), "the server was never asked");
    });

    test("signing in puts the token into the keyring and the user record into the store", async () => {
      server.selfHosted.addUser({ username: "e2e@x.test", password: "pw-e2e" });
      await typeInto(program, 'input[name="username"]', "e2e@x.test");
      await typeInto(program, 'input[name="password"]', "pw-e2e");
      await program.session.click(await program.session.findElement('form button[type="submit"]'));
      await waitFor(async () => (await shownPage(program, ["app-frame"])) === "app-frame", {
        timeout: 30000,
        what: "the workbench",
      });
      const token = await keyringToken();
      assert.ok(token, "no token in the keyring");
      assert.equal(server.selfHosted.state.tokens.get(token)?.username, "e2e@x.test");
      assert.deepEqual(connectionStore(sandbox).user_info, { username: "e2e@x.test", email: "e2e@x.test" });
      assert.ok(!sandbox.programOutput().includes(token), "the program's output shows the token");
    });

    test("after a restart the user is still signed in", async () => {
      const token = await keyringToken();
      await program.stop();
      program = await RunningProgram.start(sandbox);
      await waitFor(async () => (await shownPage(program, ["app-frame", "login-page"])) !== null, {
        timeout: 60000,
        what: "the first page",
      });
      // A signed-out user would be sent to sign in as soon as the page has the
      // configuration (sign-in on); wait for its fetch with the kept token and
      // for the next request after it, by which time the page has read it.
      const fetchedAt = await waitFor(
        () => {
          const index = server.requests.findIndex(
            (r) => r.path === "/api/v1/config/app-config" && "x-browser-id" in r.headers && r.headers.authorization === `Bearer ${token}`,
          );
          return index >= 0 ? index + 1 : null;
        },
        { timeout: 30000, what: "the configuration fetched with the kept token" },
      );
      await waitFor(() => server.requests.length > fetchedAt, { timeout: 30000, what: "a request after the configuration" });
      assert.equal(await shownPage(program, ["app-frame", "login-page"]), "app-frame");
      assert.notEqual(await program.page(() => location.pathname), "/login");
      assert.equal(await program.page(() => sessionStorage.getItem("quorvane_jwt")), token);
      assert.equal(await keyringToken(), token);
    });
  });

  describe("single sign-on through the system browser, then a refused refresh", () => {
    let sandbox, program, links;
    before(async () => {
      sandbox = new Sandbox("sso");
      links = sandbox.recordOpenedLinks();
      server.selfHosted.addUser({ username: "sso@x.test", password: "unused" });
      server.selfHosted.configure({
        loginData: { loginMethod: "oauth2", ssoAutoLogin: true, providerList: { "/oauth2/authorization/keycloak": "Keycloak" } },
        sso: { username: "sso@x.test" },
        // Short enough that the session check refreshes the token within a minute.
        tokenLifetimeSeconds: 90,
      });
      await provision(sandbox, server.url);
      program = await RunningProgram.start(sandbox);
    });
    after(async () => {
      server.selfHosted.configure({ loginData: { loginMethod: "all", ssoAutoLogin: false, providerList: {} }, tokenLifetimeSeconds: 3600 });
      await program?.stop();
      await sandbox?.remove();
    });

    test("the browser gets the provider's page with the desktop marker and a nonce", async () => {
      const opened = await waitFor(() => (fs.existsSync(links) ? fs.readFileSync(links, "utf8").trim() : ""), {
        timeout: 60000,
        what: "the sign-on page to be handed to the browser",
      }).catch((error) => {
        error.message += `\n${sandbox.programOutput()}`;
        throw error;
      });
      const url = new URL(opened);
      assert.equal(`${url.origin}${url.pathname}`, `${server.url}/oauth2/authorization/keycloak`);
      assert.equal(url.searchParams.get("shell"), "1");
      assert.match(url.searchParams.get("nonce"), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      assert.equal(await program.page(() => sessionStorage.getItem("oauth_nonce")), url.searchParams.get("nonce"));
    });

    test("a second launch with the server's link completes the sign-in", async () => {
      const opened = fs.readFileSync(links, "utf8").trim();
      const answer = await fetch(opened, { redirect: "manual" });
      const link = answer.headers.get("location");
      assert.match(link, /^tevkpdf:\/\/auth\/callback\?type=sso-selfhosted&access_token=/);
      const token = new URL(link).searchParams.get("access_token");

      const second = await program.launchAgain([link]);
      assert.equal(second.code, 0);
      await waitFor(async () => (await keyringToken()) !== null && (await shownPage(program, ["app-frame"])) === "app-frame", {
        timeout: 60000,
        what: "the signed-in workbench",
      }).catch((error) => {
        error.message += `\n${sandbox.programOutput()}`;
        throw error;
      });
      const kept = await keyringToken();
      assert.ok(kept === token || server.selfHosted.state.tokens.get(kept)?.username === "sso@x.test");
      assert.deepEqual(connectionStore(sandbox).user_info, { username: "sso@x.test", email: "sso@x.test" });
      assert.equal(await program.page(() => sessionStorage.getItem("oauth_nonce")), null);
      assert.ok(
        server.requests.some((r) => r.path === "/api/v1/auth/me" && r.headers.authorization === `Bearer ${token}` && r.headers.origin === "app://localhost"),
        "the user was not read from the program's origin with the token",
      );

      const log = sandbox.shellLog();
      assert.ok(log.includes("🔗 Dispatching deep link: tevkpdf://auth/callback"), log.join("\n"));
      const nonce = new URL(opened).searchParams.get("nonce");
      for (const [where, text] of [
        ["shell log", log.join("\n")],
        ["program output", sandbox.programOutput()],
        ["second launch output", second.stdout + second.stderr],
      ]) {
        for (const secret of [token, nonce]) assert.ok(!text.includes(secret), `${where} shows ${secret}`);
      }
    });

    test("when the server refuses to refresh the session, both logouts go out and the keyring is emptied", async () => {
      const signedIn = await keyringToken();
      assert.ok(signedIn);
      server.selfHosted.revokeTokens();
      await waitFor(async () => (await keyringToken()) === null, {
        timeout: 120000,
        what: "the keyring to be emptied",
      }).catch((error) => {
        error.message += `\n${JSON.stringify(server.requests.map((r) => [r.method, r.path, r.headers.authorization?.slice(-12)]))}\n${sandbox.programOutput()}`;
        throw error;
      });
      const logouts = server.requests.filter((r) => r.path === "/api/v1/auth/logout" || r.path === "/logout");
      assert.deepEqual(
        logouts.slice(-2).map((r) => [r.method, r.path, r.headers.origin]),
        [
          ["POST", "/api/v1/auth/logout", "app://localhost"],
          ["POST", "/logout", "app://localhost"],
        ],
      );
      await waitFor(() => connectionStore(sandbox)?.user_info === undefined, { timeout: 10000, what: "the user record to go" });
      assert.equal(await program.page(() => sessionStorage.getItem("quorvane_jwt")), null);
    });
  });
});
