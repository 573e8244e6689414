import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BLOB_INITIAL_BYTES,
  BLOB_PART_BYTES,
  BLOB_TAIL_BYTES,
  PDFWorkerManager,
  PdfPoolTimeoutError,
  readBlobWhole,
} from './pdfWorkerManager.ts';
import { FakePdfDocument, FakePdfLibrary, FakeVisibility, fakePdfBytes } from './testing/fakePdfLibrary.ts';

const ONE_PAGE = fakePdfBytes({ pages: [{}] });

function setup() {
  const library = new FakePdfLibrary();
  const visibility = new FakeVisibility();
  const pool = new PDFWorkerManager(async () => library, visibility);
  return { library, visibility, pool };
}

/** Lets every settled promise run its reactions. */
const flush = () => vi.advanceTimersByTimeAsync(0);

describe('PDFWorkerManager', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('loads bytes, addresses and source records with the defaults, and hands the library a copy of the bytes', async () => {
    const { library, pool } = setup();
    const mine = ONE_PAGE.slice();
    await pool.createDocument(mine);
    await pool.createDocument(mine.buffer);
    await pool.createDocument('blob:app://localhost/x', { disableAutoFetch: false }).catch(() => {});
    await pool.createDocument({ data: mine, password: 'pw', verbosity: 5 });

    // The library took its copies over; the caller's bytes are whole.
    expect(mine.byteLength).toBe(ONE_PAGE.byteLength);
    const defaults = { disableAutoFetch: true, disableStream: true, stopAtErrors: false, verbosity: 0 };
    expect(library.sources.map(({ data, ...rest }) => ({ ...rest, bytes: data ? 'bytes' : 'none' }))).toEqual([
      { ...defaults, bytes: 'bytes' },
      { ...defaults, bytes: 'bytes' },
      { ...defaults, disableAutoFetch: false, url: 'blob:app://localhost/x', bytes: 'none' },
      { ...defaults, verbosity: 5, password: 'pw', bytes: 'bytes' },
    ]);
    expect(pool.getWorkerStats()).toEqual({ active: 3, max: 10, total: 3 });
  });

  it('reads a small Blob whole, and of a larger one its start and end at once and any other range when asked', async () => {
    vi.useRealTimers();
    const { library, pool } = setup();
    await pool.createDocument(new Blob([ONE_PAGE]));
    expect(library.loadedBytes).toEqual([ONE_PAGE.byteLength]);

    const size = BLOB_INITIAL_BYTES + 2 * BLOB_TAIL_BYTES + 5;
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7) % 251);
    const blob = new Blob([bytes]);
    const slices = vi.spyOn(blob, 'slice');
    library.holdLoads = true;
    const ranged = pool.createDocument(blob).catch(() => {});
    await vi.waitFor(() => expect(library.sources).toHaveLength(2));
    const range = library.sources[1]!.range!;
    const tailStart = size - BLOB_TAIL_BYTES;
    expect(range.length).toBe(size);
    // (Buffer's compare: a deep equality of 2 MiB takes seconds.)
    expect(Buffer.from(range.initialData).equals(bytes.subarray(0, BLOB_INITIAL_BYTES))).toBe(true);
    expect(slices.mock.calls).toEqual([
      [0, BLOB_INITIAL_BYTES],
      [tailStart, size],
    ]);

    // Ranges within the end come from the end read up front, each in a buffer of its own
    // (the library takes what it gets over); others, one across the end's start too, from the Blob.
    const cases: Array<[number, number]> = [
      [size - 100, size - 10],
      [size - 100, size - 10],
      [tailStart, tailStart + 1],
      [BLOB_INITIAL_BYTES + 10, BLOB_INITIAL_BYTES + 4106],
      [tailStart - 50, tailStart + 50],
    ];
    const answers = [];
    for (const [begin, end] of cases) {
      const answer = await range.read(begin, end);
      expect(answer).toEqual(bytes.subarray(begin, end));
      expect(answer.buffer.byteLength).toBe(end - begin);
      answers.push(answer);
    }
    expect(answers[0]!.buffer).not.toBe(answers[1]!.buffer);
    expect(slices.mock.calls.slice(2)).toEqual(cases.slice(3));
    library.finishLoads();
    await ranged;

    // Read whole when asked, in parts side by side, joined in order.
    slices.mockClear();
    library.holdLoads = false;
    await pool.createDocument(blob, { readWhole: true }).catch(() => {});
    expect(library.loadedBytes[2]).toBe(size);
    expect(library.sources[2]).not.toHaveProperty('readWhole');
    expect(slices).toHaveBeenCalledTimes(Math.ceil(size / BLOB_PART_BYTES));
    // Each part is freed once copied (this Node has no ArrayBuffer.prototype.transfer: the stand-in empties it).
    const freed: number[] = [];
    Object.defineProperty(ArrayBuffer.prototype, 'transfer', {
      value(this: ArrayBuffer) {
        freed.push(this.byteLength);
        new Uint8Array(this).fill(0);
        return new ArrayBuffer(0);
      },
      configurable: true,
      writable: true,
    });
    try {
      expect(Buffer.from(await readBlobWhole(blob)).equals(bytes)).toBe(true);
    } finally {
      delete (ArrayBuffer.prototype as { transfer?: unknown }).transfer;
    }
    expect(freed).toHaveLength(Math.ceil(size / BLOB_PART_BYTES));
  });

  it('makes the 11th caller wait, loads included, until a document is destroyed', async () => {
    const { library, pool } = setup();
    library.holdLoads = true;
    const first = Array.from({ length: 10 }, () => pool.createDocument(ONE_PAGE));
    let eleventh: unknown = null;
    void pool.createDocument(ONE_PAGE).then((document) => (eleventh = document));
    await flush();
    // Ten loads under way count against the limit: the 11th has not started.
    expect(library.sources).toHaveLength(10);

    library.finishLoads();
    const documents = await Promise.all(first);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(eleventh).toBeNull();
    expect(library.sources).toHaveLength(10);

    await pool.destroyDocument(documents[3]!);
    await flush();
    library.finishLoads();
    await flush();
    expect(eleventh).not.toBeNull();
    expect(pool.getWorkerStats().active).toBe(10);
  });

  it('rejects a wait past 30 s with a timeout error and leaves every live document alone', async () => {
    const { library, pool } = setup();
    await Promise.all(Array.from({ length: 10 }, () => pool.createDocument(ONE_PAGE)));
    const waiting = pool.createDocument(ONE_PAGE);
    const outcome = expect(waiting).rejects.toBeInstanceOf(PdfPoolTimeoutError);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(library.sources).toHaveLength(10);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(library.liveDocuments).toHaveLength(10);
    expect(pool.getWorkerStats()).toEqual({ active: 10, max: 10, total: 10 });
  });

  it('destroys the loading task of a failed load, passes the error on and frees its slot', async () => {
    const { library, pool } = setup();
    pool.setMaxWorkers(1);
    await expect(pool.createDocument(fakePdfBytes({ pages: [], password: true }))).rejects.toMatchObject({
      name: 'PasswordException',
    });
    expect(library.destroyedTasks).toBe(1);
    await expect(pool.createDocument(new TextEncoder().encode('not a pdf'))).rejects.toMatchObject({
      name: 'InvalidPDFException',
    });
    await pool.createDocument(ONE_PAGE);
    expect(pool.getWorkerStats()).toEqual({ active: 1, max: 1, total: 1 });
  });

  it('destroys known documents once, counts down even when destroying fails, and ignores strangers', async () => {
    const { library, pool } = setup();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await pool.createDocument(ONE_PAGE);
    const b = await pool.createDocument(ONE_PAGE);
    library.documents[1]!.destroyError = new Error('worker gone');

    await pool.destroyDocument(b);
    await pool.destroyDocument(b);
    const stranger = new FakePdfDocument({ pages: [] }, library);
    await pool.destroyDocument(stranger);
    expect(stranger.destroyed).toBe(false);
    expect(pool.getWorkerStats()).toEqual({ active: 1, max: 10, total: 1 });
    await pool.destroyAllDocuments();
    expect(pool.getWorkerStats()).toEqual({ active: 0, max: 10, total: 0 });
    expect(library.liveDocuments).toHaveLength(0);
  });

  it.each([
    [0, 1],
    [-3, 1],
    [1, 1],
    [7, 7],
    [15, 15],
    [20, 15],
    [2.9, 2],
  ])('setMaxWorkers(%s) allows %s', (asked, allowed) => {
    const { pool } = setup();
    pool.setMaxWorkers(asked);
    expect(pool.getWorkerStats().max).toBe(allowed);
  });

  it('destroys only released documents after the page stayed hidden for 300 s', async () => {
    const { library, visibility, pool } = setup();
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const held = await pool.createDocument(ONE_PAGE);
    const kept = await pool.createDocument(ONE_PAGE);
    const taken = await pool.createDocument(ONE_PAGE);
    pool.releaseDocument(kept);
    pool.releaseDocument(taken);
    expect(pool.holdDocument(taken)).toBe(true);

    // Shown again before the delay: nothing happens.
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(299_000);
    visibility.set(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(library.liveDocuments).toHaveLength(3);

    visibility.set(true);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(log).toHaveBeenCalledWith('[PDFWorkerManager] Idle cleanup: destroying 1 documents');
    expect(library.documents.map((document) => document.destroyed)).toEqual([false, true, false]);
    expect(library.idleReleases).toBe(1);
    expect(pool.holdDocument(kept)).toBe(false);
    await pool.destroyDocument(held);
    await pool.destroyDocument(taken);
    expect(pool.getWorkerStats().active).toBe(0);
  });
});
