// A page tool in the real program with the document-server double: a PDF
// named on the command line is turned by Rotate on the local server, and Save
// writes the result back over the same file without asking where.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { numberedPdf, pdfInfo } from "./pdfs.mjs";
import { RunningProgram, Sandbox, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const PAGES = 3;

const uprightPdf = () => numberedPdf({ pages: PAGES, width: 595, height: 842, x: 60, y: 700 });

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
