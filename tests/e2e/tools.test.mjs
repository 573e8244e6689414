// A page tool in the real program with the document-server double: a PDF
// named on the command line is turned by Rotate on the local server, and Save
// writes the result back over the same file without asking where.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { DOUBLE_JAR, RunningProgram, Sandbox, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const PAGES = 3;

/** `PAGES` upright A4 pages, each saying its number, with a correct cross-reference table. */
function uprightPdf() {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", null, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"];
  const kids = [];
  for (let n = 1; n <= PAGES; n += 1) {
    const content = `BT /F1 28 Tf 60 700 Td (Page ${n}) Tj ET`;
    kids.push(`${objects.length + 1} 0 R`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length + 2} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${PAGES} >>`;
  let text = "%PDF-1.7\n";
  const offsets = objects.map((body, i) => {
    const offset = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  return text + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

/** The file as the double's own PDF reader sees it (not the web UI's libraries). */
function pdfInfo(file) {
  return JSON.parse(execFileSync("java", ["-cp", DOUBLE_JAR, "qpdf.doubles.PdfInfo", file], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }));
}

describe("Rotate on a PDF from the command line, saved back in place", { timeout: 300000 }, () => {
  let sandbox, program, requestLog, pdf, original;

  const requests = () =>
    fs.existsSync(requestLog)
      ? fs.readFileSync(requestLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
      : [];
  const withOutput = (error) => {
    error.message += `\n--- program output ---\n${sandbox.programOutput()}`;
    throw error;
  };
  /** Clicks the element of `selector` in the page; answers whether there was one. */
  const click = (selector) =>
    program.page((s) => {
      const element = document.querySelector(s);
      if (!element || element.disabled) return false;
      element.click();
      return true;
    }, selector);

  before(async () => {
    sandbox = new Sandbox("tools");
    requestLog = path.join(sandbox.root, "server-requests.jsonl");
    pdf = sandbox.file("quarterly report.pdf", uprightPdf());
    original = pdfInfo(pdf);
    const binary = programWithServerDouble(sandbox);
    program = await RunningProgram.start(sandbox, [pdf], { binary, env: { QPDF_DOUBLE_REQUESTS: requestLog } });
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  test("the file starts upright", () => {
    assert.equal(original.pageCount, PAGES);
    assert.deepEqual(
      original.pages.map((page) => page.rotation),
      Array(PAGES).fill(0),
    );
  });

  test("Rotate runs on the local server with angle 90 and shows the result with its thumbnail", async () => {
    // The tool is a link once the local server is ready and says rotate-pdf is on.
    await waitFor(() => click('a[data-testid="tool-button-rotate"]'), { timeout: 120000, what: "the Rotate tool" }).catch(withOutput);
    // The opened file is shown, not selected: it is ticked in the file editor.
    await waitFor(() => click('[data-testid="view-switch-file-editor"] button'), { what: "the file editor's switch" });
    await waitFor(
      () =>
        program.page(() => {
          const box = document.querySelector('[data-testid="file-card-checkbox"]');
          const input = box?.matches("input") ? box : box?.querySelector("input");
          if (!input || input.checked) return !!input;
          input.click();
          return false;
        }),
      { timeout: 60000, what: "the file's card ticked" },
    ).catch(withOutput);
    await waitFor(
      () =>
        program.page(
          () => document.querySelector('[data-testid="tool-flow-rotate"] [data-testid="files-step-selection"]')?.textContent ?? null,
        ),
      { timeout: 60000, what: "the opened file selected in Rotate" },
    )
      .then((selection) => assert.match(selection, /quarterly report\.pdf/))
      .catch(async (error) => {
        error.message += `\n--- the tool's screen ---\n${await program.page(() => document.querySelector('[data-testid="tool-flow-rotate"]')?.innerText)}`;
        error.message += `\n--- the page ---\n${await program.page(() => document.body.innerText)}`;
        withOutput(error);
      });
    assert.equal(await click('button[aria-label="Rotate Clockwise"]'), true);
    await waitFor(() => click('[data-testid="execute-button"]'), { timeout: 60000, what: "the run button enabled" });
    await waitFor(
      () =>
        program.page(() => {
          const error = document.querySelector('[data-testid="review-error"]')?.textContent;
          if (error) throw new Error(`the run failed: ${error}`);
          return !!document.querySelector('[data-testid="review-thumbnail"]') && !!document.querySelector('[data-testid="save-button"]');
        }),
      { timeout: 120000, what: "the result with its thumbnail" },
    ).catch(withOutput);

    const rotations = requests().filter((request) => request.method === "POST" && request.path === "/api/v1/general/rotate-pdf");
    assert.equal(rotations.length, 1);
    assert.deepEqual(
      rotations[0].form.map(({ name, fileName, value }) => ({ name, fileName, value })),
      [
        { name: "fileInput", fileName: "quarterly report.pdf", value: undefined },
        { name: "angle", fileName: undefined, value: "90" },
      ],
    );
    // Nothing is written to disk before Save.
    assert.deepEqual(pdfInfo(pdf).pages.map((page) => page.rotation), Array(PAGES).fill(0));
  });

  test("Save rewrites the file on disk, rotated, without a dialog", async () => {
    const before = fs.statSync(pdf);
    assert.equal(await click('[data-testid="save-button"]'), true);
    // A save dialog would leave the file as it was: the wait then fails.
    const saved = await waitFor(
      () => {
        const now = fs.statSync(pdf);
        if (now.mtimeMs === before.mtimeMs && now.size === before.size) return null;
        try {
          const info = pdfInfo(pdf);
          return info.pages?.every((page) => page.rotation === 90) ? info : null;
        } catch {
          return null; // between the write's start and its rename
        }
      },
      { timeout: 60000, interval: 500, what: "the file on disk rotated" },
    ).catch(withOutput);
    assert.equal(saved.encrypted, false);
    assert.deepEqual(
      saved.pages.map(({ rotation, mediaBox, text }) => ({ rotation, mediaBox, text })),
      original.pages.map(({ mediaBox, text }) => ({ rotation: 90, mediaBox, text })),
    );
    // Only the one file: no copy beside it.
    assert.deepEqual(fs.readdirSync(path.dirname(pdf)), ["quarterly report.pdf"]);
  });
});
