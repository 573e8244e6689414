// The viewer against the rendering library's own viewer component, on the
// same bytes in the same WebKitGTK: the release program opens a PDF of 1,000
// pages and --size bytes (text and an incompressible picture on every page,
// made in the run) named on its command line and shows it in its viewer; the
// peer is bench_shell showing page-src/viewer/ (the library's PDFViewer,
// legacy build, no evaluation of strings as code, its worker from the page's
// own assets) in a box the size of the program's viewport, fed the same bytes
// from loopback HTTP. Measured on each side:
//
//   first page: from the bytes in the page (the program's "opened-file:read"
//     mark; the peer's fetch resolved) until page 1's visible part is painted;
//   jumps: 30 jumps to scattered pages, each from the ask (the page number
//     typed into the program's page bar; the peer's currentPageNumber set)
//     until that page's visible part is painted.
//
// "Painted" is the first animation frame at which it shows: in the program,
// the first frame at which every point of a grid over the page's visible part
// lies on one of its tiles whose picture has loaded and decoded (a tile drawn
// into a canvas counts from the frame it is marked drawn); in the peer,
// the frame after the library's "pagerendered". Each side is started afresh
// for every round; rounds alternate, one untimed round first. The untimed
// round also probes, in the program's page, the tiles' image type and their
// encoding, and a document's way into WebAssembly memory (see `probe`).
//
// Then one more run a side: a steady scroll by script (frames over 50 ms, and
// frames with a page in view not yet drawn), and the resident memory of the
// side's process tree, read every 100 ms while it scrolls through every page
// (peak, and the peak of the second half against the first's).
// --scroll-only runs only these.
//
// node bench/viewer-run.mjs [--rounds N] [--size BYTES] [--scroll-only], under a display
// (bench/run gives it one); the program and bench_shell come from
// build/release unless QPDF_BUILD_DIR says otherwise.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const top = path.resolve(import.meta.dirname, "..");
process.env.QPDF_BUILD_DIR ??= path.join(top, "build/release");
const { RunningProgram, Sandbox, isGone } = await import("../tests/e2e/program.mjs");
const { waitFor } = await import("../tests/e2e/webdriver.mjs");
const { makePdf } = await import("./large-pdf.mjs");
const { benchOptions, median, withOutputOf } = await import("./options.mjs");
const BENCH_SHELL = path.join(path.resolve(process.env.QPDF_BUILD_DIR), "bench/bench_shell");

const options = () => benchOptions("viewer-run.mjs", { rounds: 5, size: 50_000_000 }, ["scroll-only"]);

const PAGES = 1000;
const JUMPS = 30;
// Scattered over the document, each far from the one before (337 is prime to 1,000): no page twice.
const JUMP_PAGES = Array.from({ length: JUMPS }, (_, i) => ((i + 1) * 337 + 101) % PAGES + 1);

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const ms = (value) => `${Math.round(value)}`;

// Installed in the program's page as soon as it runs: records, frame by frame,
// when the viewer's host, its pages, page 1's first decoded tile and page 1's
// visible part covered first showed, and when the asked page (`target`) is covered.
function installWatcher() {
  if (window.__vbench) return window.__vbench.early;
  const decoded = new WeakSet();
  const tracked = new WeakSet();
  const track = (img) => {
    if (tracked.has(img)) return;
    tracked.add(img);
    const decode = () => img.decode().then(() => decoded.add(img), () => {});
    if (img.complete && img.naturalWidth > 0) decode();
    else img.addEventListener("load", decode, { once: true });
  };
  document.addEventListener(
    "load",
    (event) => {
      if (event.target instanceof HTMLImageElement && event.target.closest(".viewer-page")) track(event.target);
    },
    true,
  );
  // A tile shows once its picture is decoded, or, drawn into a canvas, once marked drawn.
  const shown = (tile) => tile instanceof HTMLCanvasElement || (track(tile), decoded.has(tile));
  // Whether the page's part in view is covered by shown tiles, at 7x7 points
  // 2 px inside it. A part under 12 px across does not count as shown, unless
  // `sliver`: then its middle line is what is checked (a page just entering or
  // leaving the view while it scrolls).
  const covered = (index, sliver = false) => {
    const viewport = document.querySelector(".viewer-viewport");
    const page = document.querySelector(`.viewer-page[data-page-index="${index}"]`);
    if (!viewport || !page) return false;
    const v = viewport.getBoundingClientRect();
    const p = page.getBoundingClientRect();
    let left = Math.max(v.left, p.left) + 2;
    let right = Math.min(v.right, p.right) - 2;
    let top = Math.max(v.top, p.top) + 2;
    let bottom = Math.min(v.bottom, p.bottom) - 2;
    if (right - left < 8 || bottom - top < 8) {
      if (!sliver) return false;
      if (right - left < 8) left = right = (Math.max(v.left, p.left) + Math.min(v.right, p.right)) / 2;
      if (bottom - top < 8) top = bottom = (Math.max(v.top, p.top) + Math.min(v.bottom, p.bottom)) / 2;
    }
    const tiles = Array.from(page.querySelectorAll("img, canvas[data-drawn]"))
      .filter(shown)
      .map((tile) => tile.getBoundingClientRect());
    if (!tiles.length) return false;
    for (let i = 0; i <= 6; i += 1)
      for (let j = 0; j <= 6; j += 1) {
        const x = left + ((right - left) * i) / 6;
        const y = top + ((bottom - top) * j) / 6;
        if (!tiles.some((r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)) return false;
      }
    return true;
  };
  const state = { frames: {}, target: null, early: !!document.querySelector(".viewer-page img, .viewer-page canvas[data-drawn]"), blobs: {} };
  // What the tiles' pictures are, as the engine encoded them (type: count and bytes).
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = function (object) {
    if (object instanceof Blob && object.type.startsWith("image/")) {
      const seen = (state.blobs[object.type] ??= { count: 0, bytes: 0 });
      seen.count += 1;
      seen.bytes += object.size;
    }
    return createObjectURL.call(this, object);
  };
  const frame = () => {
    const now = performance.now();
    const f = state.frames;
    if (f.host === undefined && document.querySelector(".viewer-document")) f.host = now;
    if (f.pages === undefined && document.querySelector(".viewer-page")) f.pages = now;
    if (f.tile === undefined && Array.from(document.querySelectorAll('.viewer-page[data-page-index="0"] img, .viewer-page[data-page-index="0"] canvas[data-drawn]')).some(shown))
      f.tile = now;
    if (f.first === undefined && covered(0)) f.first = now;
    const target = state.target;
    if (target && target.painted === undefined && covered(target.index)) target.painted = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  state.container = () => document.querySelector(".viewer-viewport");
  // How many pages show a part of themselves not yet covered by decoded tiles.
  state.blankVisible = () => {
    const box = state.container().getBoundingClientRect();
    return Array.from(document.querySelectorAll(".viewer-page")).filter((page) => {
      const rect = page.getBoundingClientRect();
      return rect.bottom > box.top + 2 && rect.top < box.bottom - 2 && !covered(Number(page.dataset.pageIndex), true);
    }).length;
  };
  window.__vbench = state;
  return state.early;
}

// In either page (`side` "program" or "peer"): scrolls the viewer's box by
// script, one step every animation frame, from where it is by `speed` px/s for
// `seconds`, or to the end in `seconds`; records the frames, those that came
// more than 50 ms after the one before, and at each frame the pages showing a
// part not yet drawn. Starts it and answers at once; the record is
// window.__scrollRun (done once it has ended).
function startScroll(side, { speed, seconds, toEnd }) {
  const api = side === "program" ? window.__vbench : window.peer;
  const box = api.container();
  const run = { frames: 0, slow: 0, longest: 0, blankFrames: 0, blankPages: 0, done: false };
  window.__scrollRun = run;
  const from = box.scrollTop;
  const distance = toEnd ? box.scrollHeight - box.clientHeight - from : speed * seconds;
  const duration = seconds * 1000;
  let start;
  let last;
  const frame = () => {
    const now = performance.now();
    if (start === undefined) start = now;
    else {
      const gap = now - last;
      run.frames += 1;
      if (gap > 50) run.slow += 1;
      run.longest = Math.max(run.longest, gap);
      const blank = api.blankVisible();
      if (blank) {
        run.blankFrames += 1;
        run.blankPages += blank;
      }
    }
    last = now;
    const progress = Math.min(1, (now - start) / duration);
    box.scrollTop = from + distance * progress;
    if (progress < 1) requestAnimationFrame(frame);
    else run.done = true;
  };
  requestAnimationFrame(frame);
  return true;
}

// The resident memory of a program's processes (the shell, its web and
// network processes; not the driver that started it, nor the local document
// server the program's shell runs beside its window), kB.
function treeRss(sandbox) {
  let total = 0;
  for (const pid of sandbox.processes()) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      if (/^Name:\s*(WebKitWebDriver|java)$/m.test(status)) continue;
      total += Number(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

const SCROLL_SPEED = 1500;
const SCROLL_SECONDS = 10;
const THROUGH_SECONDS = 60;

// After the page is shown: back to the top, a steady scroll of SCROLL_SECONDS
// at SCROLL_SPEED px/s, then back to the top and through all the pages to the
// end in THROUGH_SECONDS while the process tree's memory is read every 100 ms.
async function scrollPhase(driven, side, sandbox) {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 3000));
  const toTop = () => driven.page((s) => ((s === "program" ? window.__vbench : window.peer).container().scrollTop = 0), side);
  const finished = (timeout) =>
    waitFor(() => driven.page(() => window.__scrollRun.done && window.__scrollRun), { timeout, interval: 100, what: "the scroll to end" });
  await toTop();
  await settle();
  await driven.page(startScroll, side, { speed: SCROLL_SPEED, seconds: SCROLL_SECONDS });
  const steady = await finished(120000);
  await toTop();
  await settle();
  const samples = [];
  const started = Date.now();
  const sampler = setInterval(() => samples.push({ at: Date.now() - started, kb: treeRss(sandbox) }), 100);
  let through;
  try {
    await driven.page(startScroll, side, { seconds: THROUGH_SECONDS, toEnd: true });
    through = await finished(300000);
  } finally {
    clearInterval(sampler);
  }
  const half = (Date.now() - started) / 2;
  const peak = (list) => Math.max(...list.map((sample) => sample.kb));
  const memory = {
    samples: samples.length,
    before: samples[0]?.kb ?? 0,
    peak: peak(samples),
    firstHalf: peak(samples.filter((sample) => sample.at < half)),
    secondHalf: peak(samples.filter((sample) => sample.at >= half)),
  };
  return { steady, through, memory };
}

// Untimed, after the untimed round's jumps, in the program's page: one tile
// as drawn (its decoded picture) encoded by OffscreenCanvas in a worker as each
// image type (the type WebKitGTK really produced, its size and time), and, in
// another worker, the document's size of bytes fetched from an object URL and
// copied into a WebAssembly memory grown to take them: the path the viewer's
// engine takes to open a document.
async function probe(size) {
  const blobs = window.__vbench.blobs;
  const tile = Array.from(document.querySelectorAll(".viewer-page img, .viewer-page canvas[data-drawn]")).find(
    (shown) => shown instanceof HTMLCanvasElement || (shown.complete && shown.naturalWidth > 0),
  );
  if (!tile) return { error: "no tile shown" };
  const canvas = document.createElement("canvas");
  canvas.width = tile instanceof HTMLCanvasElement ? tile.width : tile.naturalWidth;
  canvas.height = tile instanceof HTMLCanvasElement ? tile.height : tile.naturalHeight;
  const context = canvas.getContext("2d");
  context.drawImage(tile, 0, 0);
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  const run = (source, message) =>
    new Promise((resolve, reject) => {
      const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
      const worker = new Worker(url);
      worker.onmessage = (event) => {
        worker.terminate();
        URL.revokeObjectURL(url);
        resolve(event.data);
      };
      worker.onerror = (event) => reject(new Error(event.message));
      worker.postMessage(message);
    });
  const encoder = `onmessage = async (event) => {
    const { data, width, height, type } = event.data;
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext("2d").putImageData(new ImageData(data, width, height), 0, 0);
    const times = [];
    let blob;
    for (let i = 0; i < 5; i += 1) {
      const start = performance.now();
      blob = await canvas.convertToBlob({ type, quality: 0.8 });
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    postMessage({ asked: type, got: blob.type, bytes: blob.size, ms: times[2] });
  };`;
  const encodings = [];
  for (const type of ["image/png", "image/webp", "image/jpeg"])
    encodings.push(await run(encoder, { data: pixels.data, width: pixels.width, height: pixels.height, type }));
  const copier = `onmessage = async (event) => {
    const start = performance.now();
    const bytes = new Uint8Array(await (await fetch(event.data)).arrayBuffer());
    const fetched = performance.now();
    const memory = new WebAssembly.Memory({ initial: 256, maximum: 65536 });
    memory.grow(Math.ceil(bytes.byteLength / 65536));
    const grown = performance.now();
    new Uint8Array(memory.buffer, 256 * 65536).set(bytes);
    postMessage({ fetch: fetched - start, grow: grown - fetched, copy: performance.now() - grown });
  };`;
  const document_ = URL.createObjectURL(new Blob([new Uint8Array(size)]));
  const copies = [];
  for (let i = 0; i < 3; i += 1) copies.push(await run(copier, document_));
  URL.revokeObjectURL(document_);
  return { tile: { width: pixels.width, height: pixels.height }, blobs, encodings, copies };
}

// QPDF_BENCH_VERBOSE (also prints each round's jumps in order, both sides):
// the program's performance marks and the frames the
// watcher found (host, pages, page 1's first tile, page 1 covered), in ms
// from the bytes in the page ("page start" is the page's time origin).
async function printTimeline(program, first) {
  const marks = await program.page(() => performance.getEntriesByType("mark").map((mark) => ({ name: mark.name, at: mark.startTime })));
  const frames = ["host", "pages", "tile", "first"].map((name) => ({ name: `frame:${name}`, at: first[name] }));
  const listed = [{ name: "page start", at: 0 }, ...marks, ...frames].sort((x, y) => x.at - y.at);
  console.log(`    marks: ${listed.map((mark) => `${mark.name} ${ms(mark.at - first.read)}`).join(", ")}`);
}

async function programRun(pdf, { probing = false, scrolling = false } = {}) {
  const sandbox = new Sandbox("bench-viewer");
  let program;
  const withOutput = withOutputOf(sandbox);
  try {
    const file = sandbox.file("large.pdf", fs.readFileSync(pdf));
    program = await RunningProgram.start(sandbox, [file]);
    if (await program.page(installWatcher)) throw new Error("the viewer drew tiles before the watcher was in place");
    const first = await waitFor(
      () =>
        program.page(() => {
          const { frames } = window.__vbench;
          const read = performance.getEntriesByName("opened-file:read")[0]?.startTime;
          if (frames.first === undefined || read === undefined) return null;
          const viewport = document.querySelector(".viewer-viewport").getBoundingClientRect();
          return { read, ...frames, width: Math.round(viewport.width), height: Math.round(viewport.height) };
        }),
      { timeout: 300000, interval: 100, what: "page 1 painted in the program" },
    ).catch(withOutput);
    if (process.env.QPDF_BENCH_VERBOSE) await printTimeline(program, first);
    // The page bar takes a page number once it knows the count (untimed).
    // It may keep showing "/ 0" with the pages on screen until the view
    // scrolls: then the viewport is scrolled by a pixel and back, and the
    // run says so.
    let nudged = 0;
    await waitFor(
      () =>
        program.page((n) => {
          const total = document.querySelector(".viewer-page-total")?.textContent ?? "no page bar";
          if (total.replace(/\s+/g, " ").includes(`/ ${n}`)) return true;
          const box = document.querySelector(".viewer-viewport");
          if (!box || !/\/\s*0\b/.test(total)) return `not yet: "${total}"`;
          box.scrollTop += 1;
          requestAnimationFrame(() => (box.scrollTop -= 1));
          return "nudged";
        }, PAGES).then((seen) => {
          if (seen === "nudged") nudged += 1;
          return seen === true || Promise.reject(new Error(seen));
        }),
      { timeout: 300000, interval: 500, what: "the page count in the page bar" },
    ).catch(withOutput);
    const jumps = [];
    for (const page of JUMP_PAGES) {
      const asked = await program.page((n) => {
        const input = document.querySelector('input[aria-label="Page number"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        input.focus();
        const at = performance.now();
        window.__vbench.target = { index: n - 1, asked: at };
        setter.call(input, String(n));
        input.dispatchEvent(new Event("input", { bubbles: true }));
        return at;
      }, page);
      const painted = await waitFor(() => program.page(() => window.__vbench.target.painted), {
        timeout: 120000,
        interval: 20,
        what: `page ${page} painted in the program`,
      }).catch(withOutput);
      jumps.push(painted - asked);
    }
    const probed = probing ? await program.page(probe, fs.statSync(pdf).size) : null;
    const scrolled = scrolling ? await scrollPhase(program, "program", sandbox).catch(withOutput) : null;
    return {
      nudged,
      probed,
      scrolled,
      first: first.first - first.read,
      stages: {
        "bytes to the viewer's host": first.host - first.read,
        "to the pages laid out": first.pages - first.host,
        "to page 1's first tile decoded": first.tile - first.pages,
        "to page 1 covered": first.first - first.tile,
      },
      viewport: { width: first.width, height: first.height },
      jumps,
    };
  } finally {
    await program?.stop();
    if (program?.pid && !isGone(program.pid)) process.kill(program.pid, "SIGKILL");
    await sandbox.remove();
  }
}

async function peerRun(port, viewport, { scrolling = false } = {}) {
  const sandbox = new Sandbox("bench-viewer-peer");
  let shell;
  const withOutput = withOutputOf(sandbox, "bench_shell");
  try {
    shell = await RunningProgram.start(sandbox, ["viewer.html"], { binary: BENCH_SHELL });
    await waitFor(() => shell.page(() => !!window.peer), { what: "the peer's page" }).catch(withOutput);
    await shell.page((url, width, height) => window.peer.open(url, width, height), `http://127.0.0.1:${port}/file`, viewport.width, viewport.height);
    const state = await waitFor(
      () =>
        shell.page(() => {
          const state = window.peer.state();
          if (state.error) throw new Error(state.error);
          return state.painted[1] === undefined ? null : state;
        }),
      { timeout: 300000, interval: 100, what: "page 1 painted in the peer" },
    ).catch(withOutput);
    const pages = await shell.page(() => window.peer.pages());
    if (pages !== PAGES) throw new Error(`the peer shows ${pages} pages, not ${PAGES}`);
    const jumps = [];
    for (const page of JUMP_PAGES) {
      const asked = await shell.page((n) => window.peer.jump(n), page);
      const painted = await waitFor(() => shell.page((n) => window.peer.state().painted[n], page), {
        timeout: 120000,
        interval: 20,
        what: `page ${page} painted in the peer`,
      }).catch(withOutput);
      jumps.push(painted - asked);
    }
    const scrolled = scrolling ? await scrollPhase(shell, "peer", sandbox).catch(withOutput) : null;
    return { first: state.painted[1] - state.bytes, jumps, scrolled };
  } finally {
    await shell?.stop();
    if (shell?.pid && !isGone(shell.pid)) process.kill(shell.pid, "SIGKILL");
    await sandbox.remove();
  }
}

const ratio = (x, y) => (y > 0 ? (x / y).toFixed(2) : x > 0 ? "none on the peer's side" : "none on either side");

function printRounds(program_, peer) {
  const firstA = median(program_.map((run) => run.first));
  const firstB = median(peer.map((run) => run.first));
  console.log(`viewer first page: program ${ms(firstA)} ms, peer ${ms(firstB)} ms, ratio ${ratio(firstA, firstB)} (goal at most 1.0)`);
  const stageNames = Object.keys(program_[0].stages);
  console.log(`  program stages (median ms): ${stageNames.map((name) => `${name} ${ms(median(program_.map((run) => run.stages[name])))}`).join(", ")}`);
  const jumpsA = program_.flatMap((run) => run.jumps);
  const jumpsB = peer.flatMap((run) => run.jumps);
  const [medA, medB, p95A, p95B] = [median(jumpsA), median(jumpsB), percentile(jumpsA, 95), percentile(jumpsB, 95)];
  console.log(
    `viewer jumps (${jumpsA.length} a side): median program ${ms(medA)} ms, peer ${ms(medB)} ms, ratio ${ratio(medA, medB)}; ` +
      `p95 program ${ms(p95A)} ms, peer ${ms(p95B)} ms, ratio ${ratio(p95A, p95B)} (goal at most 1.0 each)`,
  );
}

const steadyText = (run) =>
  `${run.frames} frames, ${run.slow} over 50 ms (longest ${ms(run.longest)} ms), ${run.blankFrames} with a page not yet drawn in view ` +
  `(${run.blankPages} page-frames)`;
const mb = (kb) => `${Math.round(kb / 1024)} MB`;
const memoryText = (m) =>
  `before ${mb(m.before)}, peak ${mb(m.peak)} (first half ${mb(m.firstHalf)}, second half ${mb(m.secondHalf)}: ` +
  `${m.secondHalf > m.firstHalf ? "+" : ""}${(((m.secondHalf - m.firstHalf) / m.firstHalf) * 100).toFixed(1)} %; ${m.samples} samples)`;

// Each side's figures as soon as it has them (the peer's web process has
// been seen to crash while it scrolls), then the ratios.
function printScrollSide(side, run) {
  console.log(`viewer steady scroll (${SCROLL_SECONDS} s at ${SCROLL_SPEED} px/s, by script), ${side}: ${steadyText(run.steady)}`);
  console.log(`viewer memory, pages 1 to ${PAGES} in ${THROUGH_SECONDS} s, ${side}: ${memoryText(run.memory)}`);
}

function printScrollRatios(a, b) {
  const [sa, sb] = [a.steady, b.steady];
  console.log(
    `  steady scroll, shares of frames over 50 ms: ratio ${ratio(sa.slow / sa.frames, sb.slow / sb.frames)}; with a page not yet drawn in view: ` +
      `ratio ${ratio(sa.blankFrames / sa.frames, sb.blankFrames / sb.frames)} (goal at most 1.0)`,
  );
  console.log(`  memory peak ratio ${ratio(a.memory.peak, b.memory.peak)} (goal at most 1.0; the second half adding under 10 %)`);
}

const { rounds, size, scrollOnly } = options();
if (!fs.existsSync(BENCH_SHELL)) throw new Error(`${BENCH_SHELL} is missing: build bench_shell first`);
const files = new Sandbox("bench-viewer-file");
const bytes = makePdf(size, PAGES);
const pdf = files.file("large.pdf", bytes);
const server = http.createServer((request, response) => {
  if (request.url !== "/file") {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {
    "Content-Type": "application/pdf",
    "Content-Length": bytes.length,
    "Access-Control-Allow-Origin": "*",
    "Cache-Control": "no-store",
  });
  response.end(bytes);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const { port } = server.address();
try {
  console.log(`viewer: ${(bytes.length / 1e6).toFixed(0)} MB, ${PAGES} pages; jumps to pages ${JUMP_PAGES.join(", ")}`);
  const program_ = [];
  const peer = [];
  for (let round = 0; !scrollOnly && round <= rounds; round += 1) {
    const a = await programRun(pdf, { probing: round === 0 });
    const b = await peerRun(port, a.viewport);
    const stages = Object.entries(a.stages).map(([name, value]) => `${name} ${ms(value)}`).join(", ");
    console.log(
      `  ${round === 0 ? "untimed" : `round ${round}`}: first page program ${ms(a.first)} ms (${stages}), peer ${ms(b.first)} ms; ` +
        `jumps median program ${ms(median(a.jumps))} ms, peer ${ms(median(b.jumps))} ms (viewport ${a.viewport.width}x${a.viewport.height})` +
        (a.nudged ? `; the program's page bar showed "/ 0" until the view was scrolled (${a.nudged} nudges)` : ""),
    );
    if (process.env.QPDF_BENCH_VERBOSE)
      for (const [side, run] of [["program", a], ["peer", b]])
        console.log(`    jumps, ${side} (ms, in order): ${run.jumps.map(ms).join(" ")}`);
    if (round === 0) {
      const { probed } = a;
      if (probed.error) console.log(`  probe: ${probed.error}`);
      else {
        const kinds = Object.entries(probed.blobs).map(([type, { count, bytes }]) => `${type} ${count} (${Math.round(bytes / count / 1024)} KiB each)`);
        console.log(`  the tiles' pictures the program showed: ${kinds.join(", ") || "none seen"}`);
        console.log(
          `  one ${probed.tile.width}x${probed.tile.height} tile encoded by OffscreenCanvas in a worker (median of 5): ` +
            probed.encodings.map((e) => `${e.asked} gave ${e.got || "nothing"} ${Math.round(e.bytes / 1024)} KiB in ${ms(e.ms)} ms`).join("; "),
        );
        const copies = probed.copies;
        console.log(
          `  the document's size in a worker (median of 3): fetched from an object URL ${ms(median(copies.map((c) => c.fetch)))} ms, ` +
            `WebAssembly memory grown ${ms(median(copies.map((c) => c.grow)))} ms, copied in ${ms(median(copies.map((c) => c.copy)))} ms`,
        );
      }
      continue;
    }
    program_.push(a);
    peer.push(b);
  }
  if (program_.length) printRounds(program_, peer);
  // One more run a side, for scrolling and memory.
  const a = await programRun(pdf, { scrolling: true });
  printScrollSide("program", a.scrolled);
  let b;
  try {
    b = await peerRun(port, a.viewport, { scrolling: true });
  } catch (error) {
    console.log(`  the peer's scrolling run failed, once more: ${error.message.split("\n")[0]}`);
    b = await peerRun(port, a.viewport, { scrolling: true });
  }
  printScrollSide("peer", b.scrolled);
  printScrollRatios(a.scrolled, b.scrolled);
} finally {
  server.close();
  await files.remove();
}
