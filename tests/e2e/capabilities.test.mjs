// End-to-end tests of what the web UI may call of the shell's facilities in
// the real program: which commands the grant of the window "main" lets
// through, and the scopes the HTTP, file-system and opener facilities keep to,
// called the way the web UI calls them.

import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { RunningProgram, Sandbox } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const refusal = (key) => ({ status: 400, body: `Command ${key} not allowed by ACL` });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs one call in the page; the raw-body form when `bytes` (a list of byte
// values) is given.
function callIn(program, name, args = {}, bytes = undefined) {
  if (bytes === undefined)
    return program.page(async (n, a) => {
      const { status, body } = await bridge(n, a);
      return { status, body };
    }, name, args);
  return program.page(async (n, a, b) => bridgeBytes(n, a, new Uint8Array(b)), name, args, bytes);
}

// A request through the HTTP facility the way the web UI's client makes it:
// fetch, send, then read the body up to the chunk whose flag byte says it
// ended. Answers where it stopped and with what.
function fetchThrough(program, url, clientConfig = {}) {
  return program.page(
    async (u, extra) => {
      const fetched = await bridge("plugin:http|fetch", {
        clientConfig: { method: "GET", url: u, headers: [], data: null, maxRedirections: 5, proxy: null, ...extra },
      });
      if (fetched.status !== 200) return { step: "fetch", status: fetched.status, body: fetched.body };
      const sent = await bridge("plugin:http|fetch_send", { rid: fetched.json });
      if (sent.status !== 200) return { step: "send", status: sent.status, body: sent.body };
      let text = "";
      for (;;) {
        const chunk = await bridgeBytes("plugin:http|fetch_read_body", { rid: sent.json.rid }, new Uint8Array(0));
        if (chunk.status !== 200) return { step: "read", status: chunk.status, body: chunk.body };
        text += new TextDecoder().decode(new Uint8Array(chunk.bytes.slice(0, -1)));
        if (chunk.bytes.at(-1) === 1) break;
      }
      return { step: "done", status: sent.json.status, body: text };
    },
    url,
    clientConfig,
  );
}

describe("the facilities the web UI may call, in the real program", { timeout: 300000 }, () => {
  let sandbox, program, server, port, links;
  const requests = [];
  let connections = 0;

  before(async () => {
    sandbox = new Sandbox("caps");
    links = sandbox.recordOpenedLinks();
    server = http.createServer((request, response) => {
      requests.push(request.url);
      const redirects = { "/to-file": "file:///etc/passwd", "/to-ftp": `ftp://localhost:${port}/ping` };
      if (redirects[request.url]) {
        response.writeHead(302, { Location: redirects[request.url] });
        response.end();
        return;
      }
      response.writeHead(200, { "Content-Type": "text/plain" });
      response.end(`pong ${request.url}`);
    });
    server.on("connection", () => ++connections);
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    port = server.address().port;
    program = await RunningProgram.start(sandbox);
  });
  after(async () => {
    await program?.stop();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
    server?.closeAllConnections();
    await sandbox?.remove();
  });

  test("commands outside the grant are refused by the ACL; the program's own command is not checked", async () => {
    const folder = path.join(sandbox.files, "made-here");
    const refused = {
      "plugin:store|get": { key: "connection_mode" },
      "plugin:store|set": { key: "connection_mode", value: "selfhosted" },
      "plugin:fs|mkdir": { path: folder, options: { recursive: true } },
      "plugin:fs|read_dir": { path: sandbox.files },
      "plugin:fs|rename": { oldPath: sandbox.files, newPath: folder },
      "plugin:opener|open_path": { path: sandbox.files },
      "plugin:shell|execute": { program: "sh", args: ["-c", "true"] },
      "plugin:deep-link|get_current": {},
      "plugin:window|set_title": { title: "changed" },
      "plugin:window|show": {},
      "plugin:window|set_focus": {},
      // The key is matched as it stands: no folding of case, no trimming.
      "plugin:FS|read_file": { path: "/etc/hostname" },
      "plugin:fs|read_file ": { path: "/etc/hostname" },
    };
    for (const [key, args] of Object.entries(refused))
      assert.deepEqual(await callIn(program, key, args), refusal(key), JSON.stringify(key));
    assert.ok(!fs.existsSync(folder));

    const config = await callIn(program, "get_connection_config");
    assert.equal(config.status, 200, config.body);
    assert.deepEqual(Object.keys(JSON.parse(config.body)).sort(), ["lock_connection_mode", "mode", "server_config"]);
  });

  test("HTTP: loopback and private-network addresses pass, other schemes never leave the shell", async () => {
    const before = connections;
    // Refused before any connection is made, by the scope or by the client.
    for (const url of [
      `ftp://localhost:${port}/ping`,
      "file:///etc/passwd",
      `gopher://localhost:${port}/ping`,
      `dict://localhost:${port}/ping`,
      "data:text/plain,pong",
      `http://localhost:${port}/ping\u0000.evil`,
      `http://localhost:${port}/ping\r\nX-Injected: 1`,
      `http://localhost:${port}\\@192.168.0.1/ping`,
    ]) {
      const answer = await fetchThrough(program, url);
      assert.equal(answer.step, "fetch", `${JSON.stringify(url)} got to ${answer.step}`);
      assert.equal(answer.status, 400);
      assert.match(answer.body, /^(url not allowed on the configured scope|builder error for url)/, answer.body);
    }
    assert.equal(connections, before, "a refused URL reached the server");

    for (const host of ["localhost", "127.0.0.1", "LocalHost"]) {
      const url = `http://${host}:${port}/ping`;
      assert.deepEqual(await fetchThrough(program, url), { step: "done", status: 200, body: "pong /ping" }, url);
    }

    // Accepted by the check; whether anything answers at that address
    // depends on the network this runs in.
    const lan = await fetchThrough(program, "http://192.168.255.254:9/api/v1/info/status", { connectTimeout: 300 });
    assert.ok(["send", "done"].includes(lan.step), JSON.stringify(lan));
    if (lan.step === "send")
      assert.match(lan.body, /^error sending request for url \(http:\/\/192\.168\.255\.254:9\//, lan.body);

    // A redirect does not take a request where the scope would not.
    for (const [route, target] of [
      ["/to-file", "file:///etc/passwd"],
      ["/to-ftp", `ftp://localhost:${port}/ping`],
    ]) {
      const answer = await fetchThrough(program, `http://localhost:${port}${route}`);
      assert.deepEqual([answer.step, answer.status], ["send", 400], JSON.stringify(answer));
      assert.ok(
        [`url not allowed on the configured scope: ${target}`, `builder error for url (${target}):`].some((start) =>
          answer.body.startsWith(start),
        ),
        answer.body,
      );
    }
    assert.deepEqual(
      requests.filter((url) => url !== "/ping"),
      ["/to-file", "/to-ftp"],
    );
  });

  test("file system: write_file anywhere, hidden folders too; nothing where a path is cut or relative", async () => {
    const hidden = path.join(sandbox.files, ".hidden");
    fs.mkdirSync(hidden);
    const target = path.join(hidden, "x.bin");
    const bytes = [0, 1, 2, 255, 37, 80, 68, 70, 0];

    const written = await callIn(program, "plugin:fs|write_file", { path: target, options: {} }, bytes);
    assert.equal(written.status, 200, written.body);
    assert.deepEqual(Array.from(fs.readFileSync(target)), bytes);
    const read = await program.page(async (p) => {
      const response = await fetch("ipc://localhost/" + encodeURIComponent("plugin:fs|read_file"), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Qpdf-Key": internals().key },
        body: JSON.stringify({ path: p, options: {} }),
      });
      return { status: response.status, bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };
    }, target);
    assert.deepEqual(read, { status: 200, bytes });

    // The grant covers every path, so what matters here is that a path is
    // taken whole as the bridge received it, never cut short at a NUL byte
    // or taken against the program's working folder.
    const cut = path.join(hidden, "cut.bin");
    const hostile = [
      ["plugin:fs|write_file", { path: `${cut}\u0000.pdf` }, [1]],
      ["plugin:fs|write_file", { path: `${target}\u0000` }, [2]],
      ["plugin:fs|write_file", { path: "relative.bin" }, [3]],
      ["plugin:fs|write_file", { path: "" }, [4]],
      ["plugin:fs|read_file", { path: `${target}\u0000/../../etc/passwd` }],
      ["plugin:fs|remove", { path: `${target}\u0000` }],
      ["plugin:fs|open", { path: `${cut}\u0000`, options: { write: true, create: true } }],
    ];
    for (const [key, args, body] of hostile) {
      const answer = await callIn(program, key, args, body);
      assert.deepEqual(answer.status, 400, `${key} ${JSON.stringify(args)}`);
      assert.equal(answer.body, `forbidden path: ${args.path}`);
    }
    assert.ok(!fs.existsSync(cut));
    assert.ok(!fs.existsSync(path.join(sandbox.root, "relative.bin")));
    assert.deepEqual(Array.from(fs.readFileSync(target)), bytes);
    assert.deepEqual(fs.readdirSync(hidden), ["x.bin"]);
  });

  // The web UI's bridge tells a raw answer from JSON by its Content-Type.
  test("a raw answer is marked as bytes for the page, a JSON one as JSON", async () => {
    const file = sandbox.file("marked.bin", Buffer.from([0x25, 0x50, 0x44, 0x46]));
    const answer = await program.page(async (p) => {
      const response = await fetch("ipc://localhost/" + encodeURIComponent("plugin:fs|read_file"), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Qpdf-Key": internals().key },
        body: JSON.stringify({ path: p, options: {} }),
      });
      return { status: response.status, type: response.headers.get("Content-Type") };
    }, file);
    assert.deepEqual(answer, { status: 200, type: "application/octet-stream" });
    const json = await program.page(async () => {
      const response = await fetch("ipc://localhost/get_connection_config", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Qpdf-Key": internals().key },
        body: "{}",
      });
      return response.headers.get("Content-Type");
    });
    assert.match(json, /^application\/json/);
  });

  test("opener: mailto: and https: links go to the desktop, a file: URL does not", async () => {
    const opened = () => (fs.existsSync(links) ? fs.readFileSync(links, "utf8").split("\n").filter(Boolean) : []);
    const accepted = ["mailto:someone@example.com?subject=Hello", "https://example.com/download?v=2.5.3"];
    for (const url of accepted) {
      const answer = await callIn(program, "plugin:opener|open_url", { url });
      assert.equal(answer.status, 200, `${url}: ${answer.body}`);
    }
    await waitFor(() => opened().length === accepted.length, { what: "the desktop to get both links" });
    assert.deepEqual(opened().sort(), [...accepted].sort());

    for (const url of ["file:///etc/passwd", "FILE:///etc/passwd", "/etc/passwd", "javascript:alert(1)"]) {
      const answer = await callIn(program, "plugin:opener|open_url", { url });
      assert.deepEqual(answer, { status: 400, body: `Not allowed to open url ${url}` }, url);
    }
    await sleep(500); // a launch already under way would have written by now
    assert.deepEqual(opened().sort(), [...accepted].sort());
  });

  // Last: closing the window ends the program.
  test("window: set_title is refused, title and close are granted", async () => {
    const title = await callIn(program, "plugin:window|title");
    assert.equal(title.status, 200, title.body);
    const setTitle = await callIn(program, "plugin:window|set_title", { title: "changed" });
    assert.deepEqual(setTitle, refusal("plugin:window|set_title"));
    assert.deepEqual(await callIn(program, "plugin:window|title"), title);

    // The page goes with its window, so the call's own answer may never come.
    const closing = program
      .page(() => bridge("plugin:window|close").then(({ status, body }) => ({ status, body })))
      .catch(() => null);
    await program.waitForExit();
    const answer = await Promise.race([closing, sleep(1000).then(() => null)]);
    if (answer) assert.equal(answer.status, 200, answer.body);
  });
});
