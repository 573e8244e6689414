// Reads ZIP archives with limits: the central directory is read here, each
// entry is inflated by fflate in small steps so that its output is counted as
// it grows. Large entries inflate in fflate's worker (its async API), small
// ones on the page between yields, so a large archive never freezes the page.

import { AsyncInflate, Inflate, inflateSync, strFromU8 } from 'fflate';

export const MAX_ZIP_ENTRIES = 10_000;
export const MAX_ZIP_INFLATED_BYTES = 1024 * 1024 * 1024;

/** Compressed input handed to the inflater at a time (at most ~1000× as much comes out). */
const CHUNK = 64 * 1024;
/** Entries at least this large (compressed) inflate in a worker. */
const WORKER_THRESHOLD = 512 * 1024;
/**
 * A small entry that declares at most this many times its compressed size
 * (what PDFs and pictures do) inflates in one step into a buffer of its
 * declared size plus one byte: output past the buffer is dropped, so a lie is
 * seen without ever holding more than was declared.
 */
const ONE_STEP_RATIO = 8;
/** The page gets a turn after about this much output. */
const YIELD_EVERY = 8 * 1024 * 1024;

export interface ZipLimits {
  maxEntries: number;
  maxInflatedBytes: number;
}

export const DEFAULT_ZIP_LIMITS: ZipLimits = { maxEntries: MAX_ZIP_ENTRIES, maxInflatedBytes: MAX_ZIP_INFLATED_BYTES };

export interface ZipEntry {
  /** The name as stored in the archive. */
  name: string;
  isDirectory: boolean;
  method: number;
  encrypted: boolean;
  compressedSize: number;
  uncompressedSize: number;
  localHeaderOffset: number;
  date: Date;
}

/** The archive cannot be read at all. */
export class ZipFormatError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ZipFormatError';
  }
}

/** Extraction stopped at a limit; the archive is kept whole. */
export class ZipLimitError extends Error {
  constructor(
    message: string,
    readonly reason: 'entries' | 'size' | 'entrySize',
  ) {
    super(message);
    this.name = 'ZipLimitError';
  }
}

const u16 = (d: Uint8Array, p: number) => (d[p] ?? 0) | ((d[p + 1] ?? 0) << 8);
const u32 = (d: Uint8Array, p: number) => (u16(d, p) | (u16(d, p + 2) << 16)) >>> 0;
const u64 = (d: Uint8Array, p: number) => u32(d, p) + u32(d, p + 4) * 4294967296;

function dosDate(date: number, time: number): Date {
  return new Date(
    (date >> 9) + 1980,
    ((date >> 5) & 15) - 1,
    date & 31,
    time >> 11,
    (time >> 5) & 63,
    (time & 31) * 2,
  );
}

function findEndOfDirectory(d: Uint8Array): number {
  const stop = Math.max(0, d.length - 22 - 65535);
  for (let p = d.length - 22; p >= stop; p--) {
    if (u32(d, p) === 0x06054b50) return p;
  }
  return -1;
}

/** The entries of the central directory, in archive order. */
export function readCentralDirectory(d: Uint8Array): ZipEntry[] {
  const end = findEndOfDirectory(d);
  if (end < 0) throw new ZipFormatError('End of central directory not found');
  let count = u16(d, end + 10);
  let offset = u32(d, end + 16);
  if (count === 0xffff || offset === 0xffffffff) {
    const locator = end - 20;
    if (locator >= 0 && u32(d, locator) === 0x07064b50) {
      const z64 = u64(d, locator + 8);
      if (z64 + 56 > d.length || u32(d, z64) !== 0x06064b50) throw new ZipFormatError('Invalid ZIP64 end of directory');
      count = u64(d, z64 + 32);
      offset = u64(d, z64 + 48);
    }
  }
  const entries: ZipEntry[] = [];
  let p = offset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > d.length || u32(d, p) !== 0x02014b50) throw new ZipFormatError('Invalid central directory entry');
    // Past the limit nothing more is read: the caller refuses the archive.
    if (entries.length >= MAX_ZIP_ENTRIES * 10) break;
    const flags = u16(d, p + 8);
    const method = u16(d, p + 10);
    let compressedSize = u32(d, p + 20);
    let uncompressedSize = u32(d, p + 24);
    const nameLength = u16(d, p + 28);
    const extraLength = u16(d, p + 30);
    const commentLength = u16(d, p + 32);
    let localHeaderOffset = u32(d, p + 42);
    const nameStart = p + 46;
    if (nameStart + nameLength + extraLength > d.length) throw new ZipFormatError('Invalid central directory entry');
    const name = strFromU8(d.subarray(nameStart, nameStart + nameLength), (flags & 0x800) === 0);
    // ZIP64 sizes and offset, in this order, for the fields that overflowed.
    for (let e = nameStart + nameLength; e + 4 <= nameStart + nameLength + extraLength; ) {
      const id = u16(d, e);
      const size = u16(d, e + 2);
      if (id === 0x0001) {
        let q = e + 4;
        if (uncompressedSize === 0xffffffff) {
          uncompressedSize = u64(d, q);
          q += 8;
        }
        if (compressedSize === 0xffffffff) {
          compressedSize = u64(d, q);
          q += 8;
        }
        if (localHeaderOffset === 0xffffffff) localHeaderOffset = u64(d, q);
      }
      e += 4 + size;
    }
    entries.push({
      name,
      isDirectory: name.endsWith('/') || name.endsWith('\\'),
      method,
      encrypted: (flags & 1) === 1,
      compressedSize,
      uncompressedSize,
      localHeaderOffset,
      date: dosDate(u16(d, p + 14), u16(d, p + 12)),
    });
    p = nameStart + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** Throws ZipLimitError when the archive's own figures are past a limit. */
export function checkDeclaredLimits(entries: ZipEntry[], limits: ZipLimits): void {
  if (entries.length > limits.maxEntries) {
    throw new ZipLimitError(`The archive holds more than ${limits.maxEntries} entries`, 'entries');
  }
  const declared = entries.reduce((sum, entry) => sum + (entry.isDirectory ? 0 : entry.uncompressedSize), 0);
  if (declared > limits.maxInflatedBytes) {
    throw new ZipLimitError('The archive would inflate past the size limit', 'size');
  }
}

function entryData(d: Uint8Array, entry: ZipEntry): Uint8Array {
  const p = entry.localHeaderOffset;
  if (p + 30 > d.length || u32(d, p) !== 0x04034b50) throw new Error('invalid local file header');
  const start = p + 30 + u16(d, p + 26) + u16(d, p + 28);
  if (start + entry.compressedSize > d.length) throw new Error('entry data past the end of the archive');
  return d.subarray(start, start + entry.compressedSize);
}

/** Counts inflated bytes against the entry's declared size and the archive's budget. */
class OutputBudget {
  total = 0;
  sinceYield = 0;
  constructor(private readonly limits: ZipLimits) {}

  entry(entry: ZipEntry): (bytes: number) => void {
    let written = 0;
    return (bytes) => {
      written += bytes;
      this.total += bytes;
      this.sinceYield += bytes;
      if (written > entry.uncompressedSize) {
        throw new ZipLimitError(`"${entry.name}" inflates past its declared size`, 'entrySize');
      }
      if (this.total > this.limits.maxInflatedBytes) {
        throw new ZipLimitError('The archive would inflate past the size limit', 'size');
      }
    };
  }
}

const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function join(chunks: Uint8Array[], length: number): Uint8Array {
  const only = chunks.length === 1 ? chunks[0] : undefined;
  if (only && only.length === length) return only;
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

async function inflateOnPage(data: Uint8Array, count: (bytes: number) => void, budget: OutputBudget): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  let length = 0;
  let failure: unknown = null;
  const inflater = new Inflate((chunk) => {
    if (failure || chunk.length === 0) return;
    try {
      count(chunk.length);
      chunks.push(chunk);
      length += chunk.length;
    } catch (error) {
      failure = error;
    }
  });
  for (let at = 0; at < data.length || at === 0; at += CHUNK) {
    const end = Math.min(at + CHUNK, data.length);
    inflater.push(data.subarray(at, end), end >= data.length);
    if (failure) throw failure;
    if (budget.sinceYield >= YIELD_EVERY) {
      budget.sinceYield = 0;
      await yieldToPage();
    }
    if (end >= data.length) break;
  }
  return join(chunks, length);
}

class WorkerUnavailable extends Error {}

/** Inflates in fflate's worker, one chunk in flight, so output is counted before more is asked for. */
function inflateInWorker(data: Uint8Array, count: (bytes: number) => void): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const chunks: Uint8Array[] = [];
    let length = 0;
    let at = 0;
    let done = false;
    let stream: AsyncInflate;
    try {
      stream = new AsyncInflate();
    } catch {
      reject(new WorkerUnavailable());
      return;
    }
    const finish = (error: unknown, result?: Uint8Array) => {
      if (done) return;
      done = true;
      stream.terminate();
      if (error) reject(error instanceof Error ? error : new Error(String(error)));
      else resolve(result!);
    };
    const pushNext = () => {
      const end = Math.min(at + CHUNK, data.length);
      // The worker takes the chunk's buffer over: it gets a copy.
      const chunk = data.slice(at, end);
      at = end;
      stream.push(chunk, end >= data.length);
    };
    stream.ondata = (error, chunk, final) => {
      if (done) return;
      if (error) return finish(error);
      try {
        if (chunk.length > 0) {
          count(chunk.length);
          chunks.push(chunk);
          length += chunk.length;
        }
      } catch (limit) {
        return finish(limit);
      }
      if (final) return finish(null, join(chunks, length));
      if (at < data.length) pushNext();
      else finish(new Error('unexpected end of compressed data'));
    };
    try {
      pushNext();
    } catch (error) {
      finish(error);
    }
  });
}

let workersUsable = typeof Worker !== 'undefined' || typeof process !== 'undefined';

/** The entry's bytes; throws ZipLimitError past a limit, another error for a broken entry. */
async function readEntry(d: Uint8Array, entry: ZipEntry, budget: OutputBudget): Promise<Uint8Array> {
  if (entry.encrypted) throw new Error('encrypted entries are not supported');
  const data = entryData(d, entry);
  const count = budget.entry(entry);
  if (entry.method === 0) {
    count(data.length);
    return data.slice();
  }
  if (entry.method !== 8) throw new Error(`unsupported compression method ${entry.method}`);
  if (data.length < WORKER_THRESHOLD && entry.uncompressedSize <= data.length * ONE_STEP_RATIO) {
    let out: Uint8Array | null = null;
    try {
      out = inflateSync(data, { out: new Uint8Array(entry.uncompressedSize + 1) });
    } catch {
      // Broken, or written past its buffer: the counted steps below tell which.
    }
    if (out) {
      count(out.length);
      if (budget.sinceYield >= YIELD_EVERY) {
        budget.sinceYield = 0;
        await yieldToPage();
      }
      return out;
    }
    return inflateOnPage(data, budget.entry(entry), budget);
  }
  if (data.length >= WORKER_THRESHOLD && workersUsable) {
    try {
      return await inflateInWorker(data, count);
    } catch (error) {
      if (!(error instanceof WorkerUnavailable)) throw error;
      // No worker can be started here: inflate on the page from now on.
      workersUsable = false;
    }
  }
  return inflateOnPage(data, count, budget);
}

export interface EntryResult {
  entry: ZipEntry;
  bytes?: Uint8Array;
  error?: string;
}

/**
 * Reads every non-directory entry in archive order. A broken entry gives its
 * error and reading goes on; a limit reached stops everything with a
 * ZipLimitError; an archive that is not one throws ZipFormatError.
 */
export async function readEntries(
  archive: Uint8Array,
  onEntry: (result: EntryResult, index: number, total: number) => void | Promise<void>,
  limits: ZipLimits = DEFAULT_ZIP_LIMITS,
): Promise<void> {
  const files = readCentralDirectory(archive);
  checkDeclaredLimits(files, limits);
  const entries = files.filter((entry) => !entry.isDirectory);
  const budget = new OutputBudget(limits);
  for (const [i, entry] of entries.entries()) {
    let result: EntryResult;
    try {
      result = { entry, bytes: await readEntry(archive, entry, budget) };
    } catch (error) {
      if (error instanceof ZipLimitError) throw error;
      result = { entry, error: error instanceof Error && error.message ? error.message : 'Unknown error' };
    }
    await onEntry(result, i, entries.length);
  }
}
