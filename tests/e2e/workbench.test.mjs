// The workbench in the real program with the document-server double: a
// five-page PDF named on the command line is edited in the page editor
// (rotate, delete, page break, move), "Save Changes" replaces it by
// "<name>_multitool.pdf" marked unsaved, the file editor's Save writes it back
// to the file's own path without a dialog, and Export PDF with a split goes
// through the real GTK save dialog, typed with xdotool, as a ZIP of two parts.
// Every saved file is read back by the double's own PDF reader.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { numberedPdf, pdfInfo } from "./pdfs.mjs";
import { RunningProgram, Sandbox, programWithServerDouble } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

const PAGES = 5;

const fivePagePdf = () => numberedPdf({ pages: PAGES, width: 300, height: 400, x: 40, y: 300 });

/** The pages of a PDF as the double's PDFBox reader sees them: text, rotation, media box. */
function pdfPages(file) {
  return pdfInfo(file).pages.map((page) => ({ text: page.text.trim(), rotation: Number(page.rotation), mediaBox: page.mediaBox }));
}

/**
 * A display of this test's own: keys typed into the save dialog go to the
 * window with the focus, and programs of other test files, sharing the
 * suite's display, raise windows of their own meanwhile.
 */
async function ownDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let stderr = "";
  server.stderr.on("data", (chunk) => (stderr += chunk));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    server.once("error", reject);
    server.once("exit", (code) => reject(new Error(`Xvfb exited with code ${code}: ${stderr}`)));
  });
  return { display: `:${number}`, stop: () => server.kill() };
}

let display = process.env.DISPLAY;
const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", env: { ...process.env, DISPLAY: display } }).trim();

describe("the workbench in the program", { timeout: 300000 }, () => {
  let sandbox, program, original, screen;

  before(async () => {
    screen = await ownDisplay();
    display = screen.display;
    sandbox = new Sandbox("workbench");
    original = sandbox.file("five pages.pdf", fivePagePdf());
    const binary = programWithServerDouble(sandbox);
    program = await RunningProgram.start(sandbox, [original], { binary, env: { DISPLAY: display } });
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
    screen?.stop();
  });

  const withOutput = (error) => {
    error.message += `\n--- program output ---\n${sandbox.programOutput()}`;
    throw error;
  };
  /** Clicks the element the selector finds; fails when there is none or it is disabled. */
  const click = (selector) =>
    program.page((s) => {
      const element = document.querySelector(s);
      if (!element) throw new Error(`nothing matches ${s}`);
      if (element.disabled) throw new Error(`${s} is disabled`);
      element.click();
    }, selector);
  const clickWhenReady = (selector, what = selector) =>
    waitFor(() => program.page((s) => !!document.querySelector(s) && !document.querySelector(s).disabled, selector), { what }).then(() =>
      click(selector),
    );
  /** The cards in order, each as its source page number ("B" for a blank page) with its rotation. */
  const cards = () =>
    program.page(() =>
      Array.from(document.querySelectorAll("[data-page-id]"), (card) =>
        card.querySelector('[aria-label="Blank page"]')
          ? "B"
          : card.dataset.pageId.replace(/^.*-(\d+)$/, "$1") + (card.dataset.rotation !== "0" ? `@${card.dataset.rotation}` : ""),
      ).join(" "),
    );
  const waitForCards = (expected) =>
    waitFor(async () => (await cards()) === expected, { what: `the cards ${expected}` }).catch(async (error) => {
      error.message += `; shown: ${await cards()}; page text: ${await program.page(() => document.body.innerText.replace(/\s+/g, " ").slice(-1500))}`;
      withOutput(error);
    });
  const cardAction = (displayNumber, label) => click(`[data-page-number="${displayNumber}"] button[aria-label="${label}"]`);
  const fileCards = () =>
    program.page(() =>
      Array.from(document.querySelectorAll('[data-testid="file-card"]'), (card) => ({
        name: card.querySelector('[data-testid="file-card-name"]').textContent,
        dot: card.querySelector('[data-testid="file-card-dot"]').dataset.state,
      })),
    );

  /** Opens the page editor on the one open file, selecting it in the file editor first. */
  async function pageEditorOnTheFile() {
    await clickWhenReady('[data-workbench="fileEditor"]', "the view switch").catch(withOutput);
    await waitFor(() => program.page(() => document.querySelectorAll('[data-testid="file-card"]').length === 1), { what: "one file card" }).catch(
      withOutput,
    );
    if (!(await program.page(() => document.querySelector('[data-testid="file-card"]').hasAttribute("data-selected"))))
      await click('[data-testid="file-card"] input[type="checkbox"]');
    await waitFor(() => program.page(() => document.querySelector('[data-testid="file-card"]').hasAttribute("data-selected")), { what: "the card selected" });
    await click('[data-workbench="pageEditor"]');
  }

  test("the page editor's edits, saved as <name>_multitool.pdf and written to the file's own path", async () => {
    // A file named on the command line opens in the viewer, not selected.
    await pageEditorOnTheFile();
    await waitForCards("1 2 3 4 5");

    await cardAction(2, "Rotate Right");
    await waitForCards("1 2@90 3 4 5");
    await cardAction(4, "Delete Page");
    await waitForCards("1 2@90 3 5");
    // A page break after the first page only.
    if (await program.page(() => !document.querySelector('[data-testid="rail-page-deselect-all"]').disabled))
      await click('[data-testid="rail-page-deselect-all"]');
    await waitFor(() => program.page(() => document.querySelectorAll("[data-page-id] input:checked").length === 0), { what: "no page selected" });
    await click('[data-page-number="1"] input[type="checkbox"]');
    await clickWhenReady('button[aria-label="Insert 1 Page Break"]');
    await waitForCards("1 B 2@90 3 5");
    await cardAction(5, "Move Left");
    await waitForCards("1 B 2@90 5 3");

    await clickWhenReady('[data-testid="rail-page-save-changes"]');
    // Applied: the editor shows the new file's own pages, with nothing left to save.
    await waitForCards("1 2 3@90 4 5");
    await click('[data-workbench="fileEditor"]');
    const replaced = await waitFor(
      async () => {
        const shown = await fileCards();
        return shown.length === 1 && shown[0].name === "five pages_multitool.pdf" ? shown : null;
      },
      { what: "the replaced file's card" },
    ).catch(async (error) => {
      error.message += `; cards: ${JSON.stringify(await fileCards())}; page text: ${await program.page(() => document.body.innerText.replace(/\s+/g, " ").slice(-800))}`;
      withOutput(error);
    });
    assert.deepEqual(replaced, [{ name: "five pages_multitool.pdf", dot: "unsaved" }]);
    assert.deepEqual(pdfPages(original).map((page) => page.text), ["Page 1", "Page 2", "Page 3", "Page 4", "Page 5"], "nothing written yet");

    // Save from the card's menu: straight to the path the file was opened from.
    await click('[data-testid="file-card"] .file-editor-card-menu');
    await waitFor(() => program.page(() => Array.from(document.querySelectorAll('[role="menuitem"]')).some((item) => item.textContent === "Save")), {
      what: "the card menu",
    });
    await program.page(() => Array.from(document.querySelectorAll('[role="menuitem"]')).find((item) => item.textContent === "Save").click());
    await waitFor(async () => (await fileCards())[0]?.dot === "saved", { what: "the saved dot" }).catch(withOutput);
    assert.deepEqual(fs.readdirSync(sandbox.files).sort(), ["five pages.pdf"], "no other file written");

    const A4 = [0, 0, 595.28, 841.89];
    const PAGE = [0, 0, 300, 400];
    assert.deepEqual(pdfPages(original), [
      { text: "Page 1", rotation: 0, mediaBox: PAGE },
      { text: "", rotation: 0, mediaBox: A4 },
      { text: "Page 2", rotation: 90, mediaBox: PAGE },
      { text: "Page 5", rotation: 0, mediaBox: PAGE },
      { text: "Page 3", rotation: 0, mediaBox: PAGE },
    ]);
  });

  test("Export PDF with a split goes through the GTK save dialog as a ZIP of two parts", async () => {
    const target = path.join(sandbox.root, "exported", "two parts.zip");
    fs.mkdirSync(path.dirname(target));
    await pageEditorOnTheFile();
    // The saved file's own pages now: the third one turned.
    await waitForCards("1 2 3@90 4 5");
    await cardAction(2, "Split After");
    await clickWhenReady('[data-testid="rail-save"][aria-label="Export PDF"]');

    const dialog = await waitFor(
      () => {
        try {
          // This program's dialog: other programs may share the display.
          return xdotool("search", "--all", "--onlyvisible", "--pid", String(program.pid), "--name", "^Save As$").split("\n")[0];
        } catch {
          return null; // none yet: xdotool exits 1
        }
      },
      { what: "the save dialog" },
    ).catch(async (error) => {
      const windows = xdotool("search", "--name", ".").split("\n").map((id) => { try { return xdotool("getwindowname", id); } catch { return "?"; } });
      error.message += `; windows: ${JSON.stringify(windows)}; page text: ${await program.page(() => document.body.innerText.replace(/\s+/g, " ").slice(-800))}`;
      withOutput(error);
    });
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("type", "--delay", "20", target);
    xdotool("key", "Return");

    await waitFor(
      () => {
        try {
          execFileSync("unzip", ["-tq", target], { stdio: "ignore" });
          return true;
        } catch {
          return false;
        }
      },
      { what: `a whole ZIP at ${target}` },
    ).catch(withOutput);
    const listing = execFileSync("unzip", ["-Z1", target], { encoding: "utf8" }).split("\n").filter(Boolean);
    assert.equal(listing.length, 2, listing.join(", "));
    const parts = path.join(sandbox.root, "parts");
    execFileSync("unzip", ["-q", "-d", parts, target]);
    const texts = listing.map((name) => pdfPages(path.join(parts, name)).map((page) => page.text + (page.rotation ? `@${page.rotation}` : "")));
    assert.deepEqual(texts, [
      ["Page 1", ""],
      ["Page 2@90", "Page 5", "Page 3"],
    ]);
  });
});
