// The viewer in the real program: a PDF named on the command line shows its
// first page drawn by the PDFium engine from app://, the last page can be
// reached, and search finds a word on its page.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { numberedPdf } from "./pdfs.mjs";
import { RunningProgram, Sandbox } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const PAGES = 30;
const WORD = "wombat";
const WORD_PAGE = 17;

/** `PAGES` pages of text in Helvetica; the word stands only on page `WORD_PAGE`. */
const textPdf = () =>
  numberedPdf({ pages: PAGES, width: 595, height: 842, x: 60, y: 700, words: (n) => (n === WORD_PAGE ? `Page ${n} has a ${WORD}` : `Page ${n}`) });

describe("the viewer in the program", { timeout: 240000 }, () => {
  let sandbox, program;

  before(async () => {
    sandbox = new Sandbox("viewer");
    const pdf = sandbox.file("thirty pages.pdf", textPdf());
    program = await RunningProgram.start(sandbox, [pdf]);
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  const output = () => `--- program output ---\n${sandbox.programOutput()}`;
  const withOutput = (error) => {
    error.message += `\n${output()}`;
    throw error;
  };
  const shownPage = () => program.page(() => document.querySelector('input[aria-label="Page number"]')?.value ?? null);
  /** Whether page `index` has a drawn tile. */
  const drawn = (index) =>
    program.page(
      // A tile drawn, and not blank: the page's text is dark on white.
      (i) =>
        Array.from(document.querySelectorAll(`[data-page-index="${i}"] canvas[data-drawn]`)).some((tile) =>
          tile.getContext("2d").getImageData(0, 0, tile.width, tile.height).data.some((value) => value < 128),
        ),
      index,
    );

  test("shows page 1 drawn by the engine loaded from app://", async () => {
    await waitFor(() => drawn(0), { timeout: 90000, what: "page 1 drawn" }).catch(withOutput);
    const engine = await program.page(() => document.querySelector(".viewer-document")?.getAttribute("data-engine-wasm"));
    assert.equal(engine, "app://localhost/pdfium/pdfium.wasm");
    await waitFor(async () => (await program.page(() => document.body.innerText.includes(`/ 30`))) === true, {
      what: "the page count in the page bar",
    }).catch(withOutput);
    assert.equal(await shownPage(), "1");
  });

  test("scrolls to the last page", async () => {
    await program.page(() => document.querySelector('button[aria-label="Last Page"]').click());
    await waitFor(async () => (await shownPage()) === String(PAGES), { what: "the last page shown" }).catch(withOutput);
    await waitFor(() => drawn(PAGES - 1), { timeout: 60000, what: "the last page drawn" }).catch(withOutput);
  });

  test("search finds the word and goes to its page", async () => {
    await program.page(() => document.querySelector('button[aria-label="Search PDF"]').click());
    await waitFor(() => program.page(() => !!document.querySelector('input[placeholder="Enter search term..."]')), {
      what: "the search field",
    });
    await program.page((word) => {
      const field = document.querySelector('input[placeholder="Enter search term..."]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, word);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    }, WORD);
    await waitFor(() => program.page(() => document.querySelector(".viewer-search-total")?.textContent === "of 1"), {
      timeout: 60000,
      what: "one result",
    }).catch(withOutput);
    await waitFor(async () => (await shownPage()) === String(WORD_PAGE), { what: `page ${WORD_PAGE} shown` }).catch(withOutput);
    await waitFor(() => program.page((i) => !!document.querySelector(`[data-page-index="${i}"] .viewer-search-hit--active`), WORD_PAGE - 1), {
      what: "the word highlighted",
    }).catch(withOutput);
  });
});
