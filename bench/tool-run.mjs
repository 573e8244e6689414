// A tool run end to end in the release program, against curl making the same
// request to the same document server: the program (with the document-server
// double as its local server) opens a PDF of 1,000 pages and --size bytes
// (incompressible pictures) named on its command line; Rotate turns it right,
// timed from the click on the run button until the result has replaced the
// input (answer converted, thumbnail and page metadata made, stored). The peer
// is curl posting the same multipart form (fileInput, angle 90) to the same
// server's rotate-pdf. Rounds alternate, each side once untimed first; the
// output gives the runs, the medians, their ratio, the program's stages and
// the web process's peak memory growth during a run.
//
// node bench/tool-run.mjs [--rounds N] [--size BYTES], under a display (bench/run
// gives it one); the program and the double come from build/release unless
// QPDF_BUILD_DIR says otherwise.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const top = path.resolve(import.meta.dirname, "..");
process.env.QPDF_BUILD_DIR ??= path.join(top, "build/release");
const { RunningProgram, Sandbox, isGone, programWithServerDouble } = await import("../tests/e2e/program.mjs");
const { waitFor } = await import("../tests/e2e/webdriver.mjs");
const { makePdf } = await import("./large-pdf.mjs");
const { benchOptions, median, withOutputOf } = await import("./options.mjs");

const options = () => benchOptions("tool-run.mjs", { rounds: 5, size: 50_000_000 });

const ms = (value) => `${Math.round(value)}`;

// The web processes of this program (by the sandbox's environment), with
// their resident memory and its peak (kB).
function webProcesses(sandbox) {
  return sandbox.processes().flatMap((pid) => {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      if (!/^Name:\s*WebKitWebProces/m.test(status)) return [];
      const kb = (field) => Number(new RegExp(`^${field}:\\s*(\\d+)`, "m").exec(status)?.[1] ?? 0);
      return [{ pid, rss: kb("VmRSS"), peak: kb("VmHWM") }];
    } catch {
      return []; // gone meanwhile
    }
  });
}

// Starts the peak of each web process afresh (writing 5 to clear_refs), and
// answers their resident memory now (kB).
function resetPeaks(sandbox) {
  let rss = 0;
  for (const { pid } of webProcesses(sandbox)) {
    try {
      fs.writeFileSync(`/proc/${pid}/clear_refs`, "5");
    } catch {
      // gone meanwhile
    }
  }
  for (const process of webProcesses(sandbox)) rss += process.rss;
  return rss;
}

function curlRotate(pdf, port) {
  const out = execFileSync(
    "curl",
    [
      "-sS", "--fail", "-o", "/dev/null",
      "-w", "%{time_total} %{size_download}",
      "-F", `fileInput=@${pdf};type=application/pdf`,
      "-F", "angle=90",
      `http://127.0.0.1:${port}/api/v1/general/rotate-pdf`,
    ],
    { encoding: "utf8" },
  );
  // curl's own split of a POST (time_starttransfer) is not the answer's first byte, so only the whole is kept.
  const [total, downloaded] = out.trim().split(" ").map(Number);
  if (!(downloaded > 0)) throw new Error(`curl got an empty answer: ${out}`);
  return { total: total * 1000 };
}

const { rounds, size } = options();
const pages = 1000;
const sandbox = new Sandbox("bench-tool-run");
let program;
try {
  const pdf = sandbox.file("large.pdf", makePdf(size, pages));
  const fileSize = fs.statSync(pdf).size;
  const binary = programWithServerDouble(sandbox);
  program = await RunningProgram.start(sandbox, [pdf], { binary });
  const withOutput = withOutputOf(sandbox);
  const click = (selector) =>
    program.page((s) => {
      const element = document.querySelector(s);
      if (!element || element.disabled) return false;
      element.click();
      return true;
    }, selector);
  const tickFile = () =>
    program.page(() => {
      const box = document.querySelector('[data-testid="file-card-checkbox"]');
      const input = box?.matches("input") ? box : box?.querySelector("input");
      if (!input || input.checked) return !!input;
      input.click();
      return false;
    });

  await waitFor(() => click('a[data-testid="tool-button-rotate"]'), { timeout: 180000, what: "the Rotate tool" }).catch(withOutput);
  await waitFor(() => click('[data-testid="view-switch-file-editor"] button'), { what: "the file editor's switch" });
  await waitFor(tickFile, { timeout: 120000, what: "the file's card ticked" }).catch(withOutput);
  await waitFor(() => click('button[aria-label="Rotate Clockwise"]'), { what: "the Rotate Clockwise button" });
  const port = await program.call("get_backend_port");
  if (!port) throw new Error("the program has no local server port");

  // Times the page's IndexedDB requests (from the call to its success and to
  // its transaction's end) and its reads of large Blobs into memory, so that
  // the storage stage can be split; installed once, read after each run.
  const watchStorage = () =>
    program.page(() => {
      if (window.__benchStorage) return;
      const log = (window.__benchStorage = []);
      for (const op of ["add", "put", "get", "delete"]) {
        const original = IDBObjectStore.prototype[op];
        IDBObjectStore.prototype[op] = function (...args) {
          const entry = { op, start: performance.now() };
          log.push(entry);
          const request = original.apply(this, args);
          const ended = () => (entry.end = performance.now());
          request.addEventListener("success", ended);
          request.addEventListener("error", ended);
          this.transaction.addEventListener("complete", () => (entry.committed = performance.now()));
          return request;
        };
      }
      const arrayBuffer = Blob.prototype.arrayBuffer;
      // Kept by the size of what was read: asking a slice its size is a synchronous
      // round trip to the network process, which would slow the very reads timed here.
      Blob.prototype.arrayBuffer = function () {
        const entry = { op: "Blob.arrayBuffer", start: performance.now() };
        return arrayBuffer.call(this).then((bytes) => {
          entry.end = performance.now();
          if (bytes.byteLength >= 1 << 20) log.push(entry);
          return bytes;
        });
      };
    });
  const storageLog = () => program.page(() => (window.__benchStorage ?? []).splice(0));

  // One run in the program: click, wait for the consume, read the stages; then Undo (untimed).
  const programRun = async () => {
    await waitFor(
      () =>
        program.page(() => {
          const button = document.querySelector('[data-testid="execute-button"]');
          return !!button && !button.disabled;
        }),
      { timeout: 120000, what: "the run button enabled" },
    ).catch(withOutput);
    await watchStorage();
    await storageLog();
    const before = resetPeaks(sandbox);
    const clicked = await program.page(() => {
      performance.clearMarks();
      performance.clearResourceTimings();
      performance.setResourceTimingBufferSize(10000);
      const at = performance.now();
      document.querySelector('[data-testid="execute-button"]').click();
      return at;
    });
    const timeline = await waitFor(
      () =>
        program.page(() => {
          const error = document.querySelector('[data-testid="review-error"]')?.textContent;
          if (error) throw new Error(`the run failed: ${error}`);
          const marks = Object.fromEntries(performance.getEntriesByType("mark").map((mark) => [mark.name, mark.startTime]));
          if (!("tool-run:consumed" in marks)) return null;
          // The bodies through the shell's bulk endpoint (loopback HTTP): the form up, the answer down.
          const bulk = performance
            .getEntriesByType("resource")
            .filter((entry) => entry.name.startsWith("http://127.0.0.1"))
            .map((entry) => ({ name: entry.name, start: entry.startTime, end: entry.responseEnd || entry.startTime + entry.duration }));
          return { marks, bulk };
        }),
      { timeout: 600000, interval: 100, what: "the result consumed" },
    ).catch(withOutput);
    const grown = webProcesses(sandbox).reduce((sum, process) => sum + process.peak, 0) - before;
    const { marks, bulk } = timeline;
    const stages = {};
    const requesting = marks["tool-run:requesting"];
    const answered = marks["tool-run:answered"];
    stages.prepare = requesting - clicked;
    // Only this request's: the page's other requests (polling, a thumbnail's reads) may use the endpoint too.
    const during = bulk.filter((entry) => entry.start >= requesting && entry.end <= answered);
    const upload = during.filter((entry) => /\|fetch$/.test(decodeURIComponent(entry.name))).sort((x, y) => x.start - y.start)[0];
    const downloads = during.filter((entry) => /\|fetch_read_body$/.test(decodeURIComponent(entry.name)) && upload && entry.start >= upload.end);
    if (process.env.QPDF_BENCH_VERBOSE) {
      console.log(Object.entries(marks).map(([name, at]) => `${name} ${ms(at - clicked)}`).join(", "));
      console.log(during.map((entry) => `${decodeURIComponent(entry.name).replace(/^.*\//, "")} ${ms(entry.start - requesting)}-${ms(entry.end - requesting)}`).join("\n"));
    }
    if (upload && downloads.length) {
      const uploadEnd = upload.end;
      const downloadStart = Math.min(...downloads.map((entry) => entry.start));
      const downloadEnd = Math.max(...downloads.map((entry) => entry.end));
      stages["read + upload"] = uploadEnd - requesting;
      stages["to the first chunk (shell to server, work, headers)"] = downloadStart - uploadEnd;
      stages["chunks"] = downloadEnd - downloadStart;
      stages.conversion = answered - downloadEnd;
    } else {
      stages["request (no bulk timings)"] = answered - requesting;
    }
    stages["thumbnail + metadata"] = marks["tool-run:previewed"] - answered;
    stages.storage = marks["tool-run:consumed"] - marks["tool-run:previewed"];
    // The storage stage's requests and reads, summed by kind (their spans may overlap).
    const log = await storageLog();
    const inStorage = log.filter((entry) => entry.start >= marks["tool-run:previewed"] && entry.start <= marks["tool-run:consumed"]);
    const parts = {};
    for (const entry of inStorage) {
      const name = `storage: ${entry.op}`;
      parts[name] = (parts[name] ?? 0) + ((entry.committed ?? entry.end ?? marks["tool-run:consumed"]) - entry.start);
    }
    if (process.env.QPDF_BENCH_VERBOSE)
      console.log(log.map((e) => `${e.op} ${ms(e.start - clicked)}-${ms((e.end ?? NaN) - clicked)} committed ${ms((e.committed ?? NaN) - clicked)}`).join("\n"));
    Object.assign(stages, parts);
    await waitFor(() => click('[data-testid="undo-button"]'), { what: "the Undo button" });
    await waitFor(async () => (await tickFile()) && !(await program.page(() => !!document.querySelector('[data-testid="undo-button"]'))), {
      timeout: 120000,
      what: "the original back and selected",
    }).catch(withOutput);
    return { total: marks["tool-run:consumed"] - clicked, stages, grownKb: grown, bulk };
  };

  const program_ = [];
  const curl = [];
  console.log(`tool-run: ${(fileSize / 1e6).toFixed(0)} MB, ${pages} pages, local server on port ${port}`);
  for (let round = 0; round <= rounds; round += 1) {
    const a = await programRun();
    const b = curlRotate(pdf, port);
    const shown = (run) => Object.entries(run.stages).map(([name, value]) => `${name} ${ms(value)}`).join(", ");
    console.log(
      `  ${round === 0 ? "untimed" : `round ${round}`}: program ${ms(a.total)} ms (${shown(a)}; web process peak +${Math.round((a.grownKb * 1024) / 1e6)} MB), ` +
        `curl ${ms(b.total)} ms`,
    );
    if (round === 0) {
      if (!a.bulk.length) console.log("  (no bulk-endpoint requests in the page's resource timings)");
      continue;
    }
    program_.push(a);
    curl.push(b);
  }
  const a = median(program_.map((run) => run.total));
  const b = median(curl.map((run) => run.total));
  console.log(`tool-run Rotate ${(fileSize / 1e6).toFixed(0)} MB: program ${ms(a)} ms, curl ${ms(b)} ms, ratio ${(a / b).toFixed(2)} (goal at most 1.3)`);
  const stageNames = [...new Set(program_.flatMap((run) => Object.keys(run.stages)))];
  console.log(`  program stages (median ms): ${stageNames.map((name) => `${name} ${ms(median(program_.map((run) => run.stages[name] ?? (name.startsWith("storage: ") ? 0 : NaN))))}`).join(", ")}`);
  const growth = program_.map((run) => (run.grownKb * 1024) / fileSize);
  console.log(`  web process peak growth during a run: median ${median(growth).toFixed(2)} x the file, most ${Math.max(...growth).toFixed(2)} x (goal under 4)`);
} finally {
  await program?.stop();
  if (program?.pid && !isGone(program.pid)) process.kill(program.pid, "SIGKILL");
  await sandbox.remove();
}
