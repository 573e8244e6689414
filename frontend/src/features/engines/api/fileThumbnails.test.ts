import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FileThumbnails } from './fileThumbnails.ts';
import { BLOB_INITIAL_BYTES, PDFWorkerManager } from './pdfWorkerManager.ts';
import { FakePdfLibrary, FakeVisibility, fakePdfFile, installFakeCanvas } from './testing/fakePdfLibrary.ts';

vi.mock('./placeholders.ts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./placeholders.ts')>()),
  createPlaceholderThumbnail: (file: { name: string }) => `placeholder:${file.name}`,
  createEncryptedPdfThumbnail: (file: { name: string }) => `padlock:${file.name}`,
}));

const MIB = 1024 * 1024;

function setup() {
  const library = new FakePdfLibrary();
  const pool = new PDFWorkerManager(async () => library, new FakeVisibility());
  return { library, pool, thumbnails: new FileThumbnails(pool) };
}

/** A file that says it is `size` bytes long without holding them. */
function sized(file: File, size: number): File {
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

describe('file thumbnails', () => {
  let restoreCanvas: () => void;
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    restoreCanvas = installFakeCanvas();
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    restoreCanvas();
    vi.restoreAllMocks();
  });

  it('draws page 1 of a PDF from its first bytes at the size-based scale, with its rotation', async () => {
    const { library, thumbnails } = setup();
    const file = fakePdfFile({ pages: [{ width: 600, height: 800, rotate: 90 }, {}] });
    expect(await thumbnails.generateThumbnailForFile(file)).toBe('data:image/png;fake,800x600');
    expect(library.renders).toEqual([{ pageNumber: 1, scale: 1, rotation: 90, canvas: { width: 800, height: 600 } }]);
    expect(library.liveDocuments).toHaveLength(0);
  });

  it.each<[string, File, string]>([
    ['an image as its own data URL', new File(['<svg/>'], 'a.svg', { type: 'image/svg+xml' }), 'data:image/svg+xml;base64,PHN2Zy8+'],
    ['another type as a placeholder', new File(['hello'], 'notes.txt', { type: 'text/plain' }), 'placeholder:notes.txt'],
    ['a PDF of 100 MiB without drawing', sized(fakePdfFile({ pages: [{}] }, 'big.pdf'), 100 * MIB), 'placeholder:big.pdf'],
    ['a PDF that needs a password as a padlock', fakePdfFile({ pages: [{}], password: true }, 'locked.pdf'), 'padlock:locked.pdf'],
    ['a PDF that fails otherwise as a placeholder', fakePdfFile({ pages: [{}], loadError: 'boom' }, 'bad.pdf'), 'placeholder:bad.pdf'],
    ['an empty PDF as a placeholder', new File([], 'empty.pdf', { type: 'application/pdf' }), 'placeholder:empty.pdf'],
  ])('answers %s', async (_case, file, expected) => {
    const { library, thumbnails } = setup();
    expect(await thumbnails.generateThumbnailForFile(file)).toBe(expected);
    expect(library.liveDocuments).toHaveLength(0);
  });

  it('reads a larger PDF from its first 2 MiB, further ranges only on demand', async () => {
    const { library, thumbnails } = setup();
    const file = fakePdfFile({ pages: [{ width: 612, height: 792 }], padding: 3 * MIB }, 'big.pdf');
    expect(await thumbnails.generateThumbnailForFile(file)).toBe('data:image/png;fake,612x792');
    expect(library.loadedBytes).toEqual([`range of ${file.size} from ${BLOB_INITIAL_BYTES}`]);
  });

  it('tries the whole file when the ranged read finds no readable PDF, and gives up to a placeholder', async () => {
    const { library, thumbnails } = setup();
    const file = fakePdfFile({ pages: [{ width: 612, height: 792 }], padding: 3 * MIB, needsWholeFile: true }, 'odd.pdf');
    expect(await thumbnails.generateThumbnailForFile(file)).toBe('data:image/png;fake,612x792');
    expect(library.loadedBytes).toEqual([`range of ${file.size} from ${BLOB_INITIAL_BYTES}`, file.size]);
    expect(warn).toHaveBeenCalledWith('PDF structure issue for odd.pdf - trying with full file');

    const junk = new File(['%PDF-1.7 but nothing after'], 'junk.pdf', { type: 'application/pdf' });
    expect(await thumbnails.generateThumbnailForFile(junk)).toBe('placeholder:junk.pdf');
    expect(warn).toHaveBeenCalledWith('Full file PDF processing also failed for junk.pdf - using placeholder');
    expect(library.liveDocuments).toHaveLength(0);
  });

  it('reads rotations and unrotated sizes of every page, and page 1 drawn with or without its rotation', async () => {
    const { library, thumbnails } = setup();
    const file = fakePdfFile({
      pages: [{ width: 612, height: 792, rotate: 270 }, { width: 842, height: 595 }, { rotate: 180 }],
    });
    expect(await thumbnails.generateThumbnailWithMetadata(file)).toEqual({
      thumbnail: 'data:image/png;fake,792x612',
      pageCount: 3,
      pageRotations: [270, 0, 180],
      pageDimensions: [
        { width: 612, height: 792 },
        { width: 842, height: 595 },
        { width: 595, height: 842 },
      ],
    });
    const unrotated = await thumbnails.generateThumbnailWithMetadata(file, false);
    expect(unrotated.thumbnail).toBe('data:image/png;fake,612x792');
    expect(library.liveDocuments).toHaveLength(0);
  });

  it('reads a file whole for the metadata of every page, in ranges when only page 1 is wanted', async () => {
    const { library, thumbnails } = setup();
    const file = fakePdfFile({ pages: [{}, { rotate: 90 }], padding: 3 * MIB }, 'big.pdf');
    expect((await thumbnails.generateThumbnailWithMetadata(file)).pageRotations).toEqual([0, 90]);
    expect(library.loadedBytes).toEqual([file.size]);
    const huge = sized(fakePdfFile({ pages: [{}] }, 'huge.pdf'), 120 * MIB);
    await thumbnails.generateThumbnailWithMetadata(huge);
    expect(library.loadedBytes[1]).toMatch(new RegExp(`^range of ${huge.size} `));
  });

  it('reads only page 1 of a file of 100 MiB or more', async () => {
    const { thumbnails } = setup();
    const file = sized(fakePdfFile({ pages: [{ rotate: 90 }, { rotate: 180 }, {}] }, 'huge.pdf'), 120 * MIB);
    expect(await thumbnails.generateThumbnailWithMetadata(file)).toEqual({
      // Files this large are drawn at 0.6.
      thumbnail: 'data:image/png;fake,505x357',
      pageCount: 3,
      pageRotations: [90],
      pageDimensions: [{ width: 595, height: 842 }],
    });
  });

  it.each<[string, File, object]>([
    ['a password error as encrypted', fakePdfFile({ pages: [{}], password: true }, 'l.pdf'), { thumbnail: 'padlock:l.pdf', pageCount: 1, isEncrypted: true }],
    ['another error as one page', fakePdfFile({ pages: [{}], loadError: 'x' }, 'b.pdf'), { thumbnail: 'placeholder:b.pdf', pageCount: 1 }],
    ['a page that fails to draw as one page', fakePdfFile({ pages: [{ fail: 'bad' }] }, 'p.pdf'), { thumbnail: 'placeholder:p.pdf', pageCount: 1 }],
    ['a non-PDF as no pages', new File(['x'], 'x.docx', { type: 'application/msword' }), { thumbnail: 'placeholder:x.docx', pageCount: 0 }],
  ])('reports %s', async (_case, file, expected) => {
    const { library, thumbnails } = setup();
    expect(await thumbnails.generateThumbnailWithMetadata(file)).toEqual(expected);
    expect(library.liveDocuments).toHaveLength(0);
  });
});
