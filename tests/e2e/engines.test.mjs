// The PDF engines' files in the real program: the engine files, the
// rendering library's worker and data files are embedded and served from
// app:// with content types the webview accepts, and both engines' workers
// start from there (the rendering library's as a module worker, PDFium's
// from a blob: worker that fetches its engine file).

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { pdfFromObjects } from "./pdfs.mjs";
import { RunningProgram, Sandbox } from "./program.mjs";

const dist = path.resolve(import.meta.dirname, "../../dist");
const assetNamed = (pattern) => {
  const name = fs.readdirSync(path.join(dist, "assets")).find((file) => pattern.test(file));
  if (!name) throw new Error(`dist/assets has no file like ${pattern}: build the web UI first`);
  return `/assets/${name}`;
};

/** A one-page PDF of 200 × 200 points with a black square from (50, 50) to (150, 150). */
function squarePdf() {
  const content = "0 0 0 rg 50 50 100 100 re f";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  return pdfFromObjects(objects);
}

describe("the PDF engines' files in the program", { timeout: 180000 }, () => {
  let sandbox, program;

  before(async () => {
    sandbox = new Sandbox("engines");
    program = await RunningProgram.start(sandbox);
  });
  after(async () => {
    await program?.stop();
    await sandbox?.remove();
  });

  const output = () => `--- program output ---\n${sandbox.programOutput()}`;

  test("the engine files are served as WebAssembly and compile", async () => {
    const paths = [
      "/pdfium/pdfium.wasm",
      assetNamed(/^pdfium-[\w-]+\.wasm$/),
      "/pdfjs/wasm/openjpeg.wasm",
      "/pdfjs/wasm/jbig2.wasm",
      "/pdfjs/wasm/qcms_bg.wasm",
    ];
    const served = await program.page(async (paths) => {
      const results = [];
      for (const path of paths) {
        const response = await fetch(path);
        const type = response.headers.get("content-type");
        // Streaming compilation accepts only the WebAssembly content type.
        const compiled = await WebAssembly.compileStreaming(response).then(
          () => true,
          (error) => String(error),
        );
        results.push({ url: response.url, status: response.status, type, compiled });
      }
      return results;
    }, paths);
    assert.deepEqual(
      served,
      paths.map((path) => ({ url: `app://localhost${path}`, status: 200, type: "application/wasm", compiled: true })),
      output(),
    );
  });

  test("the rendering library's data files are served", async () => {
    const paths = [
      "/pdfjs/cmaps/UniJIS-UCS2-H.bcmap",
      "/pdfjs/standard_fonts/FoxitSerif.pfb",
      "/pdfjs/standard_fonts/LiberationSans-Regular.ttf",
      "/pdfjs/iccs/CGATS001Compat-v2-micro.icc",
      "/pdfjs/wasm/openjpeg_nowasm_fallback.js",
    ];
    const served = await program.page(async (paths) => {
      const results = [];
      for (const path of paths) {
        const response = await fetch(path);
        const bytes = (await response.arrayBuffer()).byteLength;
        results.push({ path, status: response.status, sized: bytes === Number(response.headers.get("content-length") ?? bytes) && bytes > 0 });
      }
      return results;
    }, paths);
    assert.deepEqual(served, paths.map((path) => ({ path, status: 200, sized: true })));
  });

  test("the rendering library's worker starts from app:// and reports ready", async () => {
    const workerPath = assetNamed(/^pdf\.worker\.min-[\w-]+\.mjs$/);
    const started = await program.page(async (workerPath) => {
      const { origin, href } = window.location;
      const address = new URL(workerPath, href).href;
      // The library starts its worker directly where the page's origin is a
      // real one, else through a blob: module that imports it.
      const source =
        origin && origin !== "null"
          ? address
          : URL.createObjectURL(new Blob([`await import(${JSON.stringify(address)});`], { type: "text/javascript" }));
      const worker = new Worker(source, { type: "module" });
      try {
        const first = await new Promise((resolve) => {
          worker.onmessage = (event) => resolve(event.data?.action ?? JSON.stringify(event.data));
          worker.onerror = (event) => resolve(`error: ${event.message}`);
        });
        return { origin, first };
      } finally {
        worker.terminate();
      }
    }, workerPath);
    assert.equal(started.first, "ready", `page origin ${started.origin}\n${output()}`);
  });

  test("the rendering library draws a page in the webview, in a real worker, with the web UI's data files", async () => {
    const libraryPath = assetNamed(/^pdf-[\w-]+\.js$/);
    const workerPath = assetNamed(/^pdf\.worker\.min-[\w-]+\.mjs$/);
    const drawn = await program.page(
      async (libraryPath, workerPath, pdfText) => {
        const pdfjs = await import(libraryPath);
        pdfjs.GlobalWorkerOptions.workerSrc = workerPath;
        const worker = new pdfjs.PDFWorker();
        await worker.promise;
        const task = pdfjs.getDocument({
          data: new TextEncoder().encode(pdfText),
          worker,
          isEvalSupported: false,
          cMapUrl: new URL("/pdfjs/cmaps/", location.href).href,
          standardFontDataUrl: new URL("/pdfjs/standard_fonts/", location.href).href,
          wasmUrl: new URL("/pdfjs/wasm/", location.href).href,
        });
        const document = await task.promise;
        const page = await document.getPage(1);
        const viewport = page.getViewport({ scale: 1 });
        const canvas = window.document.createElement("canvas");
        canvas.width = viewport.width;
        canvas.height = viewport.height;
        const context = canvas.getContext("2d");
        await page.render({ canvasContext: context, canvas, viewport }).promise;
        // The square is black, the rest of the page white.
        const pixel = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data).join(",");
        const result = {
          realWorker: worker.port instanceof Worker,
          pages: document.numPages,
          size: [viewport.width, viewport.height],
          inside: pixel(100, 100),
          outside: pixel(10, 10),
        };
        await task.destroy();
        worker.destroy();
        return result;
      },
      libraryPath,
      workerPath,
      squarePdf(),
    );
    assert.deepEqual(
      drawn,
      { realWorker: true, pages: 1, size: [200, 200], inside: "0,0,0,255", outside: "255,255,255,255" },
      output(),
    );
  });

  test("a blob: worker, as PDFium's is, fetches and compiles the engine file from app://", async () => {
    const outcome = await program.page(async () => {
      const { origin, href } = window.location;
      const wasmUrl = origin && origin !== "null" ? `${origin}/pdfium/pdfium.wasm` : new URL("/pdfium/pdfium.wasm", href).href;
      const script = `
        self.onmessage = async (event) => {
          try {
            const response = await fetch(event.data);
            await WebAssembly.compile(await response.arrayBuffer());
            self.postMessage("compiled " + response.status);
          } catch (error) {
            self.postMessage("failed: " + error);
          }
        };`;
      const worker = new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })), { type: "module" });
      try {
        return await new Promise((resolve) => {
          worker.onmessage = (event) => resolve({ wasmUrl, result: event.data });
          worker.onerror = (event) => resolve({ wasmUrl, result: `error: ${event.message}` });
          worker.postMessage(wasmUrl);
        });
      } finally {
        worker.terminate();
      }
    });
    assert.deepEqual(outcome, { wasmUrl: "app://localhost/pdfium/pdfium.wasm", result: "compiled 200" }, output());
  });
});
