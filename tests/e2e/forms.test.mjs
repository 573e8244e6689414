// Form filling in the real program with the document-server double: "Fill
// Form" shows the fields the local server read, and a form filled and applied
// from the form bar lands as a new version in the web view's database.

import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { storedRecords } from "./pageStore.mjs";
import { RunningProgram, Sandbox, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const require = createRequire(path.resolve(import.meta.dirname, "../../frontend/package.json"));
const { PDFDocument, StandardFonts } = require("pdf-lib");

async function formPdf() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([400, 500]);
  page.drawText("A form", { x: 40, y: 450, size: 20, font });
  doc.getForm().createTextField("person.name").addToPage(page, { x: 60, y: 380, width: 200, height: 24, font });
  return Buffer.from(await doc.save());
}

describe("form filling in the program", { timeout: 300000 }, () => {
  let sandbox, program, requestLog;

  const requests = () =>
    fs.existsSync(requestLog)
      ? fs.readFileSync(requestLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
      : [];
  const withOutput = (error) => {
    error.message += `\n--- program output ---\n${sandbox.programOutput()}`;
    throw error;
  };
  const nameShown = () => program.page(() => document.querySelector('[data-form-page="0"] input[aria-label="name"]')?.value ?? null);
  const click = (selector) => program.page((s) => document.querySelector(s).click(), selector);

  before(async () => {
    sandbox = new Sandbox("forms");
    requestLog = path.join(sandbox.root, "server-requests.jsonl");
    const pdf = path.join(sandbox.files, "form.pdf");
    fs.writeFileSync(pdf, await formPdf());
    const binary = programWithServerDouble(sandbox);
    program = await RunningProgram.start(sandbox, [pdf], { binary, env: { QPDF_DOUBLE_REQUESTS: requestLog } });
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  test('"Fill Form" shows the fields the document server read', async () => {
    await waitFor(() => nameShown().then((value) => value !== null), { timeout: 90000, what: "the field drawn" }).catch(withOutput);
    await waitFor(
      () => program.page(() => document.querySelector('[data-testid="backend-status-dot"]')?.getAttribute("data-status") === "healthy"),
      { timeout: 60000, what: "the local server to be healthy" },
    ).catch(withOutput);
    await click('button[aria-label="Fill Form"]');
    await waitFor(() => requests().some((r) => r.path === "/api/v1/form/fields-with-coordinates"), {
      timeout: 60000,
      what: "the fields asked of the server",
    }).catch(withOutput);
    await waitFor(() => nameShown().then((value) => value !== null), { timeout: 60000, what: "the server's field drawn" }).catch(withOutput);
  });

  test("a form filled and applied from the form bar lands as a new version", async () => {
    await click('button[aria-label="Fill Form"]'); // leave the tool: the form bar shows
    await waitFor(() => nameShown().then((value) => value !== null), { timeout: 60000, what: "the field drawn again" }).catch(withOutput);
    await program.page(() => {
      const field = document.querySelector('[data-form-page="0"] input[aria-label="name"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "Bea");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const applyButton = () =>
      program.page(() => {
        const button = Array.from(document.querySelectorAll(".viewer-form-bar button")).find((b) => b.textContent === "Apply Changes");
        if (!button) return false;
        button.click();
        return true;
      });
    await waitFor(applyButton, { timeout: 60000, what: "the form bar's Apply Changes" }).catch(withOutput);
    const versions = await waitFor(
      async () => {
        const all = await program.page(storedRecords, { withBytes: true });
        return all.length === 2 ? all.map((record) => record.base64) : null;
      },
      { timeout: 60000, what: "two stored versions" },
    ).catch(withOutput);
    const names = [];
    for (const data of versions) {
      const doc = await PDFDocument.load(Buffer.from(data, "base64"));
      names.push(doc.getForm().getTextField("person.name").getText() ?? "");
    }
    assert.deepEqual(names.sort(), ["", "Bea"]);
  });
});
