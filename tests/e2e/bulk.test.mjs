// Large bodies in the real program: the web UI's own HTTP client posting a
// 20 MB file as a form, whose Blob goes to the bridge's bulk endpoint unread
// and arrives byte-exact at a loopback server; files read and written through
// the endpoint; and the endpoint's refusals: a key wrong by one byte, a frame
// of another origin, a command outside the grant.

import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { RunningProgram, Sandbox } from "./program.mjs";

const top = path.resolve(import.meta.dirname, "../..");
const SIZE = 20 * 1024 * 1024;

/** The web UI's plain HTTP client as one ES module, bundled from its sources by the web UI's bundler. */
async function bundledClient() {
  const { build } = await import(path.join(top, "frontend/node_modules/vite/dist/node/index.js"));
  const output = await build({
    configFile: false,
    root: path.join(top, "frontend"),
    logLevel: "warn",
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(top, "frontend/src/lib/http/plainHttpClient.ts"), formats: ["es"], fileName: "client" },
    },
  });
  return (Array.isArray(output) ? output[0] : output).output[0].code;
}

/** The page's deterministic bytes (xorshift32), made the same way here. */
function makeBytes(size) {
  const words = new Uint32Array(Math.ceil(size / 4));
  let x = 0x9e3779b9;
  for (let i = 0; i < words.length; ++i) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    words[i] = x >>> 0;
  }
  return Buffer.from(words.buffer, 0, size);
}

/** The content of the form part named `name` in a multipart body. */
function formPart(body, type, name) {
  const boundary = Buffer.from(`--${/boundary=(.+)$/.exec(type)[1]}`);
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const headEnd = body.indexOf("\r\n\r\n", at);
    const next = body.indexOf(boundary, headEnd);
    if (headEnd < 0 || next < 0) return null;
    if (body.subarray(at, headEnd).toString().includes(`name="${name}"`)) return body.subarray(headEnd + 4, next - 2);
    at = next;
  }
  return null;
}

describe("large bodies through the bridge's bulk endpoint", { timeout: 180000 }, () => {
  let sandbox, program, server, url;
  const received = [];

  before(async () => {
    sandbox = new Sandbox("bulk");
    server = http.createServer((request, response) => {
      const chunks = [];
      request.on("data", (chunk) => chunks.push(chunk));
      request.on("end", () => {
        const body = Buffer.concat(chunks);
        const file = formPart(body, request.headers["content-type"] ?? "", "fileInput");
        received.push({ length: body.length, file });
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ bytes: file?.length ?? -1 }));
      });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    url = `http://127.0.0.1:${server.address().port}/upload`;
    program = await RunningProgram.start(sandbox, []);
  });
  after(async () => {
    await program?.stop();
    await new Promise((resolve) => server?.close(resolve));
    await sandbox?.remove();
  });

  test("a 20 MB file posted as a form through the web UI's client arrives byte-exact", async () => {
    const client = await bundledClient();
    const answer = await program.page(
      async (code, address, size) => {
        const module = await import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
        const words = new Uint32Array(Math.ceil(size / 4));
        let x = 0x9e3779b9;
        for (let i = 0; i < words.length; ++i) {
          x ^= x << 13;
          x ^= x >>> 17;
          x ^= x << 5;
          words[i] = x >>> 0;
        }
        const form = new FormData();
        form.append("fileInput", new File([new Uint8Array(words.buffer, 0, size)], "big.pdf", { type: "application/pdf" }));
        form.append("note", "twenty megabytes");
        // The page's calls, to see which way the body went.
        const seen = [];
        const original = window.fetch;
        window.fetch = (input, init) => {
          seen.push({ url: String(input), blob: init?.body instanceof Blob });
          return original(input, init);
        };
        try {
          const response = await module.plainHttpClient.postForm(address, form);
          return { status: response.status, data: response.data, seen };
        } finally {
          window.fetch = original;
        }
      },
      client,
      url,
      SIZE,
    );
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.data, { bytes: SIZE });
    const upload = received.at(-1);
    assert.ok(upload.file, "the form has no part fileInput");
    assert.equal(
      crypto.createHash("sha256").update(upload.file).digest("hex"),
      crypto.createHash("sha256").update(makeBytes(SIZE)).digest("hex"),
    );
    // The form went to the shell as a Blob, to the bulk endpoint, not to the scheme.
    const fetchCall = answer.seen.find((call) => call.url.endsWith(encodeURIComponent("plugin:http|fetch")));
    assert.ok(fetchCall?.url.startsWith("http://127.0.0.1:") && fetchCall.blob, JSON.stringify(answer.seen));
  });

  test("a file is read and written whole through the endpoint", async () => {
    const source = path.join(sandbox.files, "read.bin");
    const target = path.join(sandbox.files, "written.bin");
    const bytes = makeBytes(3 * 1024 * 1024 + 5);
    fs.writeFileSync(source, bytes);
    fs.writeFileSync(target, "the old content");
    const outcome = await program.page(
      async (from, to) => {
        const door = internals().bulk;
        const headers = (args, raw) => ({
          "X-Qpdf-Key": door.key,
          "Content-Type": raw ? "application/octet-stream" : "application/json",
          ...(raw ? { "X-Qpdf-Args": encodeURIComponent(JSON.stringify(args)) } : {}),
        });
        const read = await fetch(door.url + encodeURIComponent("plugin:fs|read_file"), {
          method: "POST",
          headers: headers(null, false),
          body: JSON.stringify({ path: from, options: {} }),
        });
        const content = new Blob([await read.arrayBuffer()]);
        const args = { path: to, options: {} };
        const write = await fetch(door.url + encodeURIComponent("plugin:fs|write_file"), {
          method: "POST",
          headers: headers(args, true),
          body: content,
        });
        return { read: read.status, size: content.size, write: write.status, answer: await write.text() };
      },
      source,
      target,
    );
    assert.deepEqual(outcome, { read: 200, size: bytes.length, write: 200, answer: "null" });
    assert.ok(fs.readFileSync(target).equals(bytes));
  });

  test("calls without the window's key, from another origin or outside the grant are refused", async () => {
    const answers = await program.page(async () => {
      const door = internals().bulk;
      const other = door.key.slice(0, -1) + (door.key.endsWith("0") ? "1" : "0");
      const post = async (command, key, body = "{}") => {
        const response = await fetch(door.url + encodeURIComponent(command), {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Qpdf-Key": key },
          body,
        });
        return { status: response.status, body: await response.text() };
      };
      return {
        wrong: await post("pop_opened_files", other),
        launchKey: await post("pop_opened_files", internals().key),
        store: await post("plugin:store|get", door.key, JSON.stringify({ rid: 1, key: "a" })),
      };
    });
    assert.deepEqual(answers.wrong, { status: 403, body: "calls are accepted from the program's own pages only" });
    assert.equal(answers.launchKey.status, 403);
    assert.deepEqual(answers.store, { status: 400, body: "Command plugin:store|get not allowed by ACL" });

    // A frame of another origin, even given the key, gets nothing through.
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
    const door = await program.page(() => internals().bulk);
    await program.session.switchToFrame(await program.session.findElement("#foreign"));
    let inFrame;
    try {
      inFrame = await program.page(async ({ url: base, key }) => {
        try {
          const response = await fetch(base + "pop_opened_files", {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Qpdf-Key": key },
            body: "{}",
          });
          return { status: response.status, body: await response.text() };
        } catch {
          return "network error";
        }
      }, door);
    } finally {
      await program.session.switchToTop();
    }
    assert.equal(inFrame, "network error");
  });
});
