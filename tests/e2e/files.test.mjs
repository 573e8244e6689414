// Files in the real program with the document-server double: an encrypted
// PDF handed over on the command line is listed, asks for its password, and
// is unlocked by the local server into version 2 of its chain, kept in the
// web view's database across a restart.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { storedRecords } from "./pageStore.mjs";
import { pdfFromObjects } from "./pdfs.mjs";
import { RunningProgram, Sandbox, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const PASSWORD = "open sesame";

// A one-page PDF.
function plainPdf() {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  ];
  return pdfFromObjects(objects, "1.4");
}

describe("an encrypted PDF opened from the command line", { timeout: 240000 }, () => {
  let sandbox, binary, program, requestLog, locked;

  const requests = () =>
    fs.existsSync(requestLog)
      ? fs.readFileSync(requestLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
      : [];
  const output = () => `--- program output ---\n${sandbox.programOutput()}`;

  before(async () => {
    sandbox = new Sandbox("files");
    requestLog = path.join(sandbox.root, "server-requests.jsonl");
    const plain = sandbox.file("plain.pdf", plainPdf());
    locked = path.join(sandbox.files, "locked report.pdf");
    execFileSync("qpdf", ["--encrypt", PASSWORD, "owner-only", "256", "--", plain, locked]);
    binary = programWithServerDouble(sandbox);
    program = await RunningProgram.start(sandbox, [locked], { binary, env: { QPDF_DOUBLE_REQUESTS: requestLog } });
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  test("is listed and asks for its password", async () => {
    const prompt = await waitFor(
      () =>
        program.page(() => {
          const field = document.querySelector('[data-testid="unlock-password"]');
          const name = document.querySelector('[data-testid="unlock-file-name"]');
          return field && name ? { name: name.textContent, type: field.type, autocomplete: field.autocomplete } : null;
        }),
      { timeout: 60000, what: "the unlock prompt" },
    ).catch((error) => {
      error.message += `\n${output()}`;
      throw error;
    });
    assert.deepEqual(prompt, { name: "locked report.pdf", type: "password", autocomplete: "off" });
    const listed = await program.page(() =>
      Array.from(document.querySelectorAll('[data-testid="open-file"]'), (row) => ({
        name: row.querySelector('[data-testid="open-file-name"]').textContent,
        meta: row.querySelector('[data-testid="open-file-meta"]').textContent,
        lock: !!row.querySelector('[data-testid="unlock-button"]'),
      })),
    );
    assert.deepEqual(listed, [{ name: "locked report.pdf", meta: "v1", lock: true }]);
  });

  test("is unlocked by the local server into version 2, stored with its history", async () => {
    // The request goes to the local server once it is up.
    await waitFor(
      () => program.page(() => document.querySelector('[data-testid="backend-status-dot"]')?.getAttribute("data-status") === "healthy"),
      { timeout: 60000, what: "the local server to be healthy" },
    );
    await program.page((password) => {
      const field = document.querySelector('[data-testid="unlock-password"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, password);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    }, PASSWORD);
    await waitFor(
      () => program.page(() => document.querySelector('[data-testid="open-file-meta"]')?.textContent?.startsWith("v2")),
      { timeout: 60000, what: "version 2 in the list" },
    ).catch(async (error) => {
      error.message += `\nprompt error: ${await program.page(() => document.querySelector('[role="alert"]')?.textContent)}\n${output()}`;
      throw error;
    });
    await waitFor(() => program.page(() => !document.querySelector('[data-testid="unlock-password"]')), {
      what: "the prompt to close",
    });

    const records = await waitFor(
      async () => {
        const all = await program.page(storedRecords);
        return all.length === 2 ? all : null;
      },
      { what: "two stored versions" },
    );
    const v1 = records.find((r) => r.versionNumber === 1);
    const v2 = records.find((r) => r.versionNumber === 2);
    assert.equal(v1.name, "locked report.pdf");
    assert.equal(v1.isLeaf, false);
    // Its record rewritten when it stopped being newest, its bytes still there.
    assert.equal(v1.head, "%PDF-");
    assert.deepEqual(
      { name: v2.name, isLeaf: v2.isLeaf, parent: v2.parentFileId, original: v2.originalFileId, head: v2.head },
      { name: "locked report.pdf", isLeaf: true, parent: v1.id, original: v1.id, head: "%PDF-" },
    );
    assert.equal(v2.toolHistory.at(-1).toolId, "removePassword");

    const sent = requests().filter((r) => r.path === "/api/v1/security/remove-password");
    assert.equal(sent.length, 1);
    assert.deepEqual(
      sent[0].form.map(({ name, fileName, size, value }) => ({ name, fileName, size, value })),
      [
        { name: "fileInput", fileName: "locked report.pdf", size: fs.statSync(locked).size, value: undefined },
        { name: "password", fileName: undefined, size: undefined, value: "***" },
      ],
    );
    // The password reached the server (the double masks it in its log; the
    // unlocked version 2 shows that it arrived) and nothing the program wrote.
    const logs = path.join(sandbox.env.APPDATA, "Quorvane-PDF/logs");
    for (const file of fs.existsSync(logs) ? fs.readdirSync(logs) : []) {
      assert.ok(!fs.readFileSync(path.join(logs, file), "utf8").includes(PASSWORD), file);
    }
    assert.ok(!sandbox.programOutput().includes(PASSWORD));
  });

  test("keeps both versions across a restart", async () => {
    const before = await program.page(storedRecords);
    await program.stop();
    program = await RunningProgram.start(sandbox, [], { binary, env: { QPDF_DOUBLE_REQUESTS: requestLog } });
    const after = await program.page(storedRecords);
    const summary = (records) => records.map((r) => `${r.id}:${r.versionNumber}:${r.isLeaf}:${r.bytes}:${r.head}`).sort();
    assert.deepEqual(summary(after), summary(before));
  });
});
