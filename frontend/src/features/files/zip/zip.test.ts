// @vitest-environment node
import { strToU8, unzipSync, zipSync, type Zippable } from 'fflate';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEnglishTexts } from '../../../test/englishTexts.ts';

const toasts = vi.hoisted(() => [] as { title?: string; body?: string }[]);
vi.mock('../../../lib/toast/toastService.ts', () => ({ showToast: (t: { title?: string; body?: string }) => toasts.push(t) }));
vi.mock('../../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => 'data:image/png;base64,AA==',
}));

import { ZipService } from './zipService.ts';
import { lastNamePart, safeEntryName, uniqueEntryNames } from './zipNames.ts';

const pdf = (n: number) => strToU8(`%PDF-1.4 file ${n}\n%%EOF\n`);

function archive(entries: Record<string, Uint8Array>, name = 'docs.zip', type = 'application/zip'): File {
  return new File([zipSync(entries as Zippable) as BlobPart], name, { type });
}

function pdfs(count: number): Record<string, Uint8Array> {
  return Object.fromEntries(Array.from({ length: count }, (_, i) => [`file${i + 1}.pdf`, pdf(i + 1)]));
}

/** Rewrites every central-directory (and local) uncompressed size of the archive. */
function withDeclaredSize(file: Uint8Array, size: number): Uint8Array {
  const out = file.slice();
  const view = new DataView(out.buffer);
  for (let p = 0; p + 4 <= out.length; p++) {
    const signature = view.getUint32(p, true);
    if (signature === 0x02014b50) view.setUint32(p + 24, size, true);
    if (signature === 0x04034b50) view.setUint32(p + 22, size, true);
  }
  return out;
}

const service = () => new ZipService({ storage: undefined });

/** Bytes that do not compress (xorshift), so that their entry is large inside the archive too. */
function noise(length: number): Uint8Array {
  const out = new Uint8Array(length);
  let x = 2463534242;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((value, i) => value === b[i]);

beforeAll(async () => {
  await useEnglishTexts();
});

beforeEach(() => {
  toasts.length = 0;
});

describe('which archives are opened as their entries', () => {
  const confirm = vi.fn(async () => true);
  it.each([
    ['tool result, 4 entries, limit 4', 4, { autoUnzip: true, autoUnzipFileLimit: 4 }, 4, false],
    ['tool result, 5 entries, limit 4', 5, { autoUnzip: true, autoUnzipFileLimit: 4 }, 1, false],
    ['tool result, auto-unzip off', 2, { autoUnzip: false, autoUnzipFileLimit: 4 }, 1, false],
    ['user adds 20 entries', 20, { skipAutoUnzip: true }, 20, false],
    ['user adds 21 entries', 21, { skipAutoUnzip: true }, 21, true],
  ])('%s', async (_name, count, preferences, opened, asked) => {
    confirm.mockClear();
    const files = await service().extractWithPreferences(archive(pdfs(count)), { ...preferences, confirmLargeExtraction: confirm });
    expect(files).toHaveLength(opened);
    expect(confirm).toHaveBeenCalledTimes(asked ? 1 : 0);
    if (asked) expect(confirm).toHaveBeenCalledWith(count, 'docs.zip');
  });

  it('keeps the archive when the user declines a large one', async () => {
    const zip = archive(pdfs(25));
    expect(await service().extractWithPreferences(zip, { skipAutoUnzip: true, confirmLargeExtraction: async () => false })).toEqual([zip]);
  });

  it.each([
    ['an archive holding HTML', archive({ 'index.html': strToU8('<p>'), 'a.pdf': pdf(1) })],
    ['an octet-stream that is no archive', new File(['%PDF-1.4 not a zip'], 'data.bin', { type: 'application/octet-stream' })],
    ['an archive of directories only', archive({ 'empty/': new Uint8Array(0) })],
  ])('keeps %s whole', async (_name, file) => {
    expect(await service().extractWithPreferences(file, { skipAutoUnzip: true })).toEqual([file]);
  });

  it('refuses to unzip an archive with HTML into history', async () => {
    const zip = archive({ 'page.XHTML': strToU8('<p>'), 'a.pdf': pdf(1) });
    const result = await service().extractAndStoreFilesWithHistory(zip, {} as never);
    expect(result.errors).toEqual(['ZIP contains HTML files and will not be auto-extracted. Download the ZIP to access the files.']);
  });

  it.each([
    ['DATA.ZIP', '', true],
    ['x.bin', 'application/octet-stream', true],
    ['x.pdf', 'application/x-zip-compressed', true],
    ['x.pdf', 'application/pdf', false],
  ])('isZipFile(%s, %s) is %s', (name, type, expected) => {
    expect(service().isZipFile({ name, type })).toBe(expected);
  });
});

describe('extracted entries', () => {
  it('are named by their safe path inside the archive and typed by extension', async () => {
    const zip = archive({
      'docs/report.pdf': pdf(1),
      'notes.md': strToU8('# n'),
      '../../evil.pdf': pdf(2),
      '/abs/C:/x.png': strToU8('png'),
      'nested.zip': zipSync({ 'inner.pdf': pdf(3) }),
    });
    const result = await service().extractAllFiles(zip);
    expect(result.extractedFiles.map((file) => [file.name, file.type])).toEqual([
      ['docs/report.pdf', 'application/pdf'],
      ['notes.md', 'application/octet-stream'],
      ['evil.pdf', 'application/pdf'],
      ['abs/C:/x.png', 'image/png'],
      // A nested archive comes out as one file: never opened in turn.
      ['nested.zip', 'application/zip'],
    ]);
    expect(new TextDecoder().decode(await result.extractedFiles[0]!.arrayBuffer())).toBe('%PDF-1.4 file 1\n%%EOF\n');
  });

  it('give a partial result when one entry is broken', async () => {
    const bytes = zipSync({ 'good.pdf': pdf(1), 'bad.pdf': new Uint8Array(4000).fill(65) }, { level: 9 });
    // Spoil the second entry's compressed data.
    const spoiled = bytes.slice();
    const second = spoiled.findIndex((_, i) => i > 40 && spoiled[i] === 0x50 && spoiled[i + 1] === 0x4b && spoiled[i + 2] === 3);
    spoiled.fill(0xff, second + 30 + 'bad.pdf'.length, second + 30 + 'bad.pdf'.length + 8);
    const progress = vi.fn();
    const result = await service().extractAllFiles(new File([spoiled as BlobPart], 'p.zip'), progress);
    expect(result.success).toBe(true);
    expect(result.extractedFiles.map((file) => file.name)).toEqual(['good.pdf']);
    expect(result.errors).toHaveLength(1);
    expect(result.errors[0]).toMatch(/^Failed to extract "bad\.pdf": /);
    expect(progress).toHaveBeenLastCalledWith({ currentFile: '', extractedCount: 1, totalFiles: 2, progress: 100 });
  });

  it.each([
    ['stored', { level: 0 as const }],
    ['deflated', { level: 6 as const }],
    ['with a local extra field longer than the first read of the header', { level: 6 as const, extra: { 0x7777: noise(3000) } }],
  ])('come out whole when %s', async (_name, options) => {
    const bytes = { 'a.pdf': noise(300 * 1024), 'b.pdf': pdf(2), 'c.pdf': new Uint8Array(0) };
    const zip = zipSync(Object.fromEntries(Object.entries(bytes).map(([name, data]) => [name, [data, options]])) as Zippable);
    const result = await service().extractAllFiles(new File([zip as BlobPart], 'laid-out.zip'));
    expect(result.errors).toEqual([]);
    const out = await Promise.all(result.extractedFiles.map(async (file) => [file.name, new Uint8Array(await file.arrayBuffer())] as const));
    expect(out.map(([name, data]) => [name, sameBytes(data, bytes[name as keyof typeof bytes])])).toEqual([
      ['a.pdf', true],
      ['b.pdf', true],
      ['c.pdf', true],
    ]);
  });

  it('come through fflate\'s worker for large entries', async () => {
    const big = noise(700 * 1024);
    const bytes = zipSync({ 'big.bin': big, 'small.pdf': pdf(1) });
    expect(bytes.length).toBeGreaterThan(700 * 1024);
    const result = await service().extractAllFiles(new File([bytes as BlobPart], 'big.zip'));
    expect(result.errors).toEqual([]);
    expect(sameBytes(new Uint8Array(await result.extractedFiles[0]!.arrayBuffer()), big)).toBe(true);
  });
});

describe('limits', () => {
  it.each([
    ['declares 3 GiB', withDeclaredSize(zipSync({ 'zeros.pdf': new Uint8Array(1 << 20) }), 0xc0000000), 'would unpack to more than 1 GiB'],
    ['inflates past what it declares', withDeclaredSize(zipSync({ 'zeros.pdf': new Uint8Array(1 << 20) }), 1000), 'larger than it declares'],
    ['stores more than it declares', withDeclaredSize(zipSync({ 'noise.bin': noise(100 * 1024) }, { level: 0 }), 1000), 'larger than it declares'],
    [
      'inflates past what it declares in the worker',
      withDeclaredSize(
        zipSync({ 'noise.bin': noise(600 * 1024) }),
        1000,
      ),
      'larger than it declares',
    ],
  ])('an archive that %s is kept whole with a toast saying why', async (_name, bytes, why) => {
    const zip = new File([bytes as BlobPart], 'bomb.zip', { type: 'application/zip' });
    expect(await service().extractWithPreferences(zip, { skipAutoUnzip: true })).toEqual([zip]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0]!.body).toContain('bomb.zip');
    expect(toasts[0]!.body).toContain(why);
  });

  it('keeps an archive of 11,000 entries whole without asking', async () => {
    const entries: Record<string, Uint8Array> = {};
    for (let i = 0; i < 11000; i++) entries[`f${i}.txt`] = new Uint8Array(0);
    const zip = archive(entries);
    const confirm = vi.fn(async () => true);
    expect(await service().extractWithPreferences(zip, { skipAutoUnzip: true, confirmLargeExtraction: confirm })).toEqual([zip]);
    expect(confirm).not.toHaveBeenCalled();
    expect(toasts[0]!.body).toContain('more than 10,000 files');
  });

  it('stops at the inflated budget even when every entry tells the truth', async () => {
    const small = new ZipService({ limits: { maxEntries: 10, maxInflatedBytes: 1500 } });
    const result = await small.extractAllFiles(archive({ 'a.bin': new Uint8Array(1000), 'b.bin': new Uint8Array(1000) }));
    expect(result.success).toBe(false);
    expect(result.limit).toBeDefined();
  });
});

describe('names', () => {
  it.each([
    ['docs/report.pdf', 'docs/report.pdf'],
    ['../../x.pdf', 'x.pdf'],
    ['..\\..\\win\\x.pdf', 'win/x.pdf'],
    ['/etc/passwd', 'etc/passwd'],
    ['C:\\Users\\a.pdf', 'Users/a.pdf'],
    ['a/./b/../c.pdf', 'a/b/c.pdf'],
    ['bell\u0007name\u009f.pdf', 'bellname.pdf'],
    ['', 'unnamed'],
    ['../..', 'unnamed'],
  ])('%j is written as %j', (raw, safe) => {
    expect(safeEntryName(raw)).toBe(safe);
  });

  it('writes into a folder under the last part only', () => {
    expect(lastNamePart('../docs/report.pdf')).toBe('report.pdf');
  });

  it('numbers names repeated in any case when building', async () => {
    expect(uniqueEntryNames(['report.pdf', 'Report.PDF', 'report.pdf', 'notes', 'notes', 'a.b/c'])).toEqual([
      'report.pdf',
      'Report (1).PDF',
      'report (2).pdf',
      'notes',
      'notes (1)',
      'a.b/c',
    ]);
    const files = ['report.pdf', 'REPORT.pdf', '../x.pdf'].map((name, i) => new File([pdf(i)], name));
    const { zipFile, size } = await service().createZipFromFiles(files, 'out.zip');
    expect([zipFile.name, zipFile.type, size]).toEqual(['out.zip', 'application/zip', zipFile.size]);
    const reread = unzipSync(new Uint8Array(await zipFile.arrayBuffer()));
    expect(Object.keys(reread)).toEqual(['report.pdf', 'REPORT (1).pdf', 'x.pdf']);
    expect(new TextDecoder().decode(reread['REPORT (1).pdf'])).toContain('file 1');
  });
});
