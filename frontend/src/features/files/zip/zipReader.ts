// Reads ZIP archives with limits: the central directory is read here, each
// entry is inflated by fflate in small steps so that its output is counted as
// it grows. Large entries inflate in fflate's worker (its async API), small
// ones on the page between yields, so a large archive never freezes the page.
//
// The archive stays a Blob: only its tail (the directory) and the local
// headers and compressed data of deflated entries are read into the page, a
// few entries ahead of the one being inflated. A stored entry is a slice of
// the archive and is never read here at all.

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

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

function findEndOfDirectory(d: Uint8Array): number {
  const stop = Math.max(0, d.length - 22 - 65535);
  for (let p = d.length - 22; p >= stop; p--) {
    if (u32(d, p) === 0x06054b50) return p;
  }
  return -1;
}

/** The end record, the longest comment after it and the ZIP64 locator before it. */
const TAIL = 22 + 65535 + 20;

/** The entries of the central directory, in archive order; reads only the archive's tail. */
export async function readCentralDirectory(archive: Blob): Promise<ZipEntry[]> {
  const tailStart = Math.max(0, archive.size - TAIL);
  const tail = await bytesOf(archive.slice(tailStart));
  const endInTail = findEndOfDirectory(tail);
  if (endInTail < 0) throw new ZipFormatError('End of central directory not found');
  let count = u16(tail, endInTail + 10);
  let offset = u32(tail, endInTail + 16);
  if (count === 0xffff || offset === 0xffffffff) {
    const locator = endInTail - 20;
    if (locator >= 0 && u32(tail, locator) === 0x07064b50) {
      const z64 = u64(tail, locator + 8);
      const record = z64 + 56 > archive.size ? new Uint8Array(0) : await bytesOf(archive.slice(z64, z64 + 56));
      if (record.length < 56 || u32(record, 0) !== 0x06064b50) throw new ZipFormatError('Invalid ZIP64 end of directory');
      count = u64(record, 32);
      offset = u64(record, 48);
    }
  }
  // From the directory's start to the archive's end, as positions in it.
  const d = offset >= tailStart ? tail.subarray(offset - tailStart) : await bytesOf(archive.slice(offset));
  const entries: ZipEntry[] = [];
  let p = 0;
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

/** Room read for a local header's name and extra field, so that one read usually brings the data too. */
const LOCAL_HEADER_ROOM = 30 + 1024;

interface EntryData {
  /** The entry's data as a slice of the archive. */
  slice: Blob;
  /** The same bytes in the page, when asked for. */
  bytes?: Uint8Array;
}

async function entryData(archive: Blob, entry: ZipEntry, withBytes: boolean): Promise<EntryData> {
  const p = entry.localHeaderOffset;
  const head = await bytesOf(archive.slice(p, p + LOCAL_HEADER_ROOM + (withBytes ? entry.compressedSize : 0)));
  if (head.length < 30 || u32(head, 0) !== 0x04034b50) throw new Error('invalid local file header');
  const skip = 30 + u16(head, 26) + u16(head, 28);
  const start = p + skip;
  if (start + entry.compressedSize > archive.size) throw new Error('entry data past the end of the archive');
  const slice = archive.slice(start, start + entry.compressedSize);
  if (!withBytes) return { slice };
  const end = skip + entry.compressedSize;
  return { slice, bytes: end <= head.length ? head.subarray(skip, end) : await bytesOf(slice) };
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

/** Entries read ahead of the one being inflated, and the most compressed bytes they may hold. */
const READ_AHEAD_ENTRIES = 8;
const READ_AHEAD_BYTES = 16 * 1024 * 1024;

type Fetched = { data: EntryData; error?: undefined } | { data?: undefined; error: unknown };

/** Starts reading what the entry needs from the archive: its bytes only when they must be inflated. */
function fetchEntry(archive: Blob, entry: ZipEntry): Promise<Fetched> {
  if (entry.encrypted) return Promise.resolve({ error: new Error('encrypted entries are not supported') });
  return entryData(archive, entry, entry.method === 8).then(
    (data) => ({ data }),
    (error: unknown) => ({ error }),
  );
}

/** The compressed bytes that reading the entry ahead brings into the page. */
const readAheadSize = (entry: ZipEntry) => (entry.method === 8 && !entry.encrypted ? entry.compressedSize : 0);

/** The entry's contents; throws ZipLimitError past a limit, another error for a broken entry. */
async function readEntry(entry: ZipEntry, fetched: Fetched, budget: OutputBudget): Promise<Blob | Uint8Array> {
  if (!fetched.data) throw fetched.error;
  const { slice, bytes } = fetched.data;
  const count = budget.entry(entry);
  if (entry.method === 0) {
    count(slice.size);
    return slice;
  }
  if (entry.method !== 8 || !bytes) throw new Error(`unsupported compression method ${entry.method}`);
  const data = bytes;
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
  /** A stored entry's slice of the archive, or an inflated entry's bytes. */
  contents?: Blob | Uint8Array;
  error?: string;
}

/**
 * Reads every non-directory entry in archive order. A broken entry gives its
 * error and reading goes on; a limit reached stops everything with a
 * ZipLimitError; an archive that is not one throws ZipFormatError.
 */
export async function readEntries(
  archive: Blob,
  onEntry: (result: EntryResult, index: number, total: number) => void | Promise<void>,
  limits: ZipLimits = DEFAULT_ZIP_LIMITS,
): Promise<void> {
  const files = await readCentralDirectory(archive);
  checkDeclaredLimits(files, limits);
  const entries = files.filter((entry) => !entry.isDirectory);
  const budget = new OutputBudget(limits);
  const ahead = new Map<number, Promise<Fetched>>();
  let next = 0;
  let aheadBytes = 0;
  for (const [i, entry] of entries.entries()) {
    // The next entries' reads run while this one is inflated and handed on.
    while (
      next < entries.length &&
      next - i < READ_AHEAD_ENTRIES &&
      (next === i || aheadBytes + readAheadSize(entries[next]!) <= READ_AHEAD_BYTES)
    ) {
      ahead.set(next, fetchEntry(archive, entries[next]!));
      aheadBytes += readAheadSize(entries[next]!);
      next += 1;
    }
    const fetched = await ahead.get(i)!;
    ahead.delete(i);
    aheadBytes -= readAheadSize(entry);
    let result: EntryResult;
    try {
      result = { entry, contents: await readEntry(entry, fetched, budget) };
    } catch (error) {
      if (error instanceof ZipLimitError) throw error;
      result = { entry, error: error instanceof Error && error.message ? error.message : 'Unknown error' };
    }
    await onEntry(result, i, entries.length);
  }
}
