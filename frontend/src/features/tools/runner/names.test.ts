import { describe, expect, it, vi } from 'vitest';
import { filenameFromContentDisposition } from './api/contentDisposition.ts';
import { defaultNameFor, filtersForFile, folderSaveNames, saveDownload, saveOne, saveToFolder, type SaveServices } from './api/savePlanner.ts';

describe('Content-Disposition file names', () => {
  it.each([
    ['attachment; filename="report.pdf"', 'report.pdf'],
    ['attachment; filename=report.pdf', 'report.pdf'],
    ['attachment; filename=report.pdf; size=10', 'report.pdf'],
    ['attachment; filename="a; b.pdf"', 'a; b.pdf'],
    ['attachment; filename="with \\"quote\\".pdf"', 'with "quote".pdf'],
    ['attachment; filename="caf%C3%A9.pdf"', 'café.pdf'],
    ['attachment; filename="100%.pdf"', '100%.pdf'],
    ["attachment; filename=\"plain.pdf\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC.pdf", '日本.pdf'],
    ["attachment; filename*=UTF-8'en'r%C3%A9sum%C3%A9.pdf; filename=\"resume.pdf\"", 'résumé.pdf'],
    ["attachment; filename*=iso-8859-1''caf%E9.pdf", 'café.pdf'],
    ['attachment; FILENAME="upper.pdf"', 'upper.pdf'],
    ['attachment', null],
    ['attachment; filename=""', null],
    ['', null],
  ])('%j → %j', (header, name) => expect(filenameFromContentDisposition(header)).toBe(name));
});

describe('names for saving', () => {
  it.each([
    [['a.pdf', 'b.pdf'], ['a.pdf', 'b.pdf']],
    [['a.pdf', 'A.PDF', 'a.pdf'], ['a.pdf', 'A (2).PDF', 'a (3).pdf']],
    [['docs/x.pdf', '../x.pdf', 'C:\\tmp\\y.pdf'], ['x.pdf', 'x (2).pdf', 'y.pdf']],
    [[null, '', 'z.pdf'], ['output_1.pdf', 'output_2.pdf', 'z.pdf']],
    [['..', 'noext', 'noext'], ['output_1.pdf', 'noext', 'noext (2)']],
  ])('in one folder %j become %j', (names, expected) => expect(folderSaveNames(names)).toEqual(expected));

  it('offers a ZIP as a ZIP, whatever it is called', () => {
    const zip = new File([], 'book.pdf', { type: 'application/zip' });
    expect(defaultNameFor(zip)).toBe('book.zip');
    expect(filtersForFile(zip)).toEqual([{ name: 'ZIP', extensions: ['zip'] }]);
    expect(filtersForFile(new File([], 'x.pdf', { type: 'application/pdf' }))).toEqual([{ name: 'PDF', extensions: ['pdf'] }]);
  });
});

function services(existing: string[] = []): SaveServices & { written: Map<string, number> } {
  const written = new Map<string, number>(existing.map((path) => [path, 0]));
  return {
    written,
    showSaveDialog: vi.fn(async () => '/chosen/out.pdf'),
    showFolderDialog: vi.fn(async () => '/out'),
    writeFile: vi.fn(async (path: string, bytes: Uint8Array) => void written.set(path, bytes.length)),
    writeNewFile: vi.fn(async (path: string, bytes: Uint8Array) => {
      if (written.has(path)) throw new Error(`failed to open file at path: ${path} with error: File exists (os error 17)`);
      if (path.includes('locked')) throw new Error('Permission denied (os error 13)');
      written.set(path, bytes.length);
    }),
    fetchBytes: vi.fn(async () => new Uint8Array([1, 2])),
  };
}

const file = (name: string, size = 3) => new File([new Uint8Array(size)], name, { type: 'application/pdf' });

describe('saving results', () => {
  it('writes one result with a disk path there, without a dialog', async () => {
    const s = services();
    const outcome = await saveOne(s, { id: 'r1', file: file('a.pdf'), stub: { localFilePath: '/home/u/a.pdf' } as never });
    expect(outcome).toEqual({ status: 'saved', paths: [{ id: 'r1', path: '/home/u/a.pdf' }], renamed: [] });
    expect(s.showSaveDialog).not.toHaveBeenCalled();
  });

  it('asks with Save As for one result without a path; a cancel writes nothing', async () => {
    const s = services();
    s.showSaveDialog = vi.fn(async () => null);
    expect(await saveOne(s, { id: 'r1', file: file('a.pdf'), stub: undefined })).toEqual({ status: 'cancelled' });
    expect(s.showSaveDialog).toHaveBeenCalledWith({ title: 'Save As', defaultName: 'a.pdf', folder: null, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(s.writeFile).not.toHaveBeenCalled();
  });

  it('writes several results into the folder without replacing each other or a file that is there', async () => {
    const s = services(['/out/a.pdf']);
    const outcome = await saveToFolder(s, [
      { id: '1', file: file('a.pdf'), stub: undefined },
      { id: '2', file: file('docs/a.pdf'), stub: undefined },
      { id: '3', file: file('b.pdf'), stub: undefined },
    ]);
    expect(s.showFolderDialog).toHaveBeenCalledWith({ title: 'Save 3 files' });
    expect(outcome).toEqual({
      status: 'saved',
      paths: [
        { id: '1', path: '/out/a (2).pdf' },
        { id: '2', path: '/out/a (3).pdf' },
        { id: '3', path: '/out/b.pdf' },
      ],
      renamed: [
        { from: 'a.pdf', to: 'a (2).pdf' },
        { from: 'docs/a.pdf', to: 'a (3).pdf' },
      ],
    });
    expect(s.written.get('/out/a.pdf')).toBe(0);
  });

  it('reports partial and total failures with each name and reason', async () => {
    const partial = await saveToFolder(services(), [
      { id: '1', file: file('a.pdf'), stub: undefined },
      { id: '2', file: file('locked.pdf'), stub: undefined },
    ]);
    expect(partial).toEqual({
      status: 'failed',
      reason: 'Saved 1/2 files. Errors: locked.pdf: Permission denied (os error 13)',
      paths: [{ id: '1', path: '/out/a.pdf' }],
    });
    const total = await saveToFolder(services(), [{ id: '2', file: file('locked.pdf'), stub: undefined }, { id: '3', file: file('locked2.pdf'), stub: undefined }]);
    expect(total).toMatchObject({
      status: 'failed',
      reason: 'Failed to save files: locked.pdf: Permission denied (os error 13), locked2.pdf: Permission denied (os error 13)',
    });
  });

  it('without result records, fetches the download and writes it to the input path', async () => {
    const s = services();
    expect(await saveDownload(s, 'blob:x', 'a.pdf', '/home/u/a.pdf')).toEqual({ status: 'saved', paths: [{ id: null, path: '/home/u/a.pdf' }], renamed: [] });
    s.fetchBytes = vi.fn(async () => {
      throw new Error('Download failed (404)');
    });
    expect(await saveDownload(s, 'blob:x', 'a.pdf', null)).toEqual({ status: 'failed', reason: 'Download failed (404)', paths: [] });
  });
});
