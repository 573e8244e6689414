import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PDFWorkerManager } from './pdfWorkerManager.ts';
import { THUMBNAIL_CACHE_MAX_BYTES, ThumbnailService, type ThumbnailProgress } from './thumbnailService.ts';
import { FakePdfLibrary, FakeVisibility, fakePdfBytes, installFakeCanvas, type FakePageSpec } from './testing/fakePdfLibrary.ts';

function setup() {
  const library = new FakePdfLibrary();
  const visibility = new FakeVisibility();
  const pool = new PDFWorkerManager(async () => library, visibility);
  const service = new ThumbnailService(pool, visibility);
  return { library, visibility, pool, service };
}

const pdf = (pages: FakePageSpec[]) => fakePdfBytes({ pages }).buffer;
const pagesOf = (count: number): FakePageSpec[] => Array.from({ length: count }, () => ({ width: 100, height: 200, rotate: 90 }));

/** Runs `work` to its end, moving the fake clock over its 1 ms yields. */
async function settle<T>(work: Promise<T>): Promise<T> {
  let done = false;
  const result = work.finally(() => (done = true));
  while (!done) await vi.advanceTimersByTimeAsync(1);
  return result;
}

describe('ThumbnailService', () => {
  let restoreCanvas: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    restoreCanvas = installFakeCanvas();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    restoreCanvas();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    ['', pdf([{}]), [1], 'generateThumbnails: fileId must be a non-empty string'],
    ['f', new ArrayBuffer(0), [1], 'generateThumbnails: pdfArrayBuffer must not be empty'],
    ['f', pdf([{}]), [], 'generateThumbnails: pageNumbers must not be empty'],
  ])('refuses bad arguments (%#)', async (fileId, bytes, pages, message) => {
    const { service } = setup();
    await expect(service.generateThumbnails(fileId, bytes, pages)).rejects.toThrow(message);
  });

  it('draws JPEGs unrotated in batches of 3 at the given scale, reporting each batch and each failed page', async () => {
    const { library, service } = setup();
    const pages = pagesOf(5);
    pages[3] = { ...pages[3], fail: 'broken stream' };
    pages[4] = { ...pages[4], fail: '' };
    const progress: ThumbnailProgress[] = [];
    const results = await settle(
      service.generateThumbnails('f1', pdf(pages), [1, 2, 3, 4, 5], { scale: 0.5, quality: 0.7 }, (p) => progress.push(p)),
    );
    expect(results).toEqual([
      { pageNumber: 1, thumbnail: 'data:image/jpeg;fake,50x100', success: true },
      { pageNumber: 2, thumbnail: 'data:image/jpeg;fake,50x100', success: true },
      { pageNumber: 3, thumbnail: 'data:image/jpeg;fake,50x100', success: true },
      { pageNumber: 4, thumbnail: '', success: false, error: 'broken stream' },
      { pageNumber: 5, thumbnail: '', success: false, error: 'Unknown error' },
    ]);
    expect(progress.map(({ completed, total, thumbnails }) => [completed, total, thumbnails.length])).toEqual([
      [3, 5, 3],
      [5, 5, 0],
    ]);
    expect(library.renders.every((render) => render.rotation === 0 && render.scale === 0.5)).toBe(true);
    expect(library.liveDocuments).toHaveLength(0);
  });

  it('switches to high load for 300 pages: scale 0.15, one page a batch', async () => {
    const { library, service } = setup();
    const numbers = Array.from({ length: 300 }, (_, i) => i + 1);
    const progress: number[] = [];
    await settle(service.generateThumbnails('big', pdf(pagesOf(300)), numbers, { scale: 1 }, (p) => progress.push(p.completed)));
    expect(progress).toHaveLength(300);
    expect(new Set(library.renders.map((render) => render.scale))).toEqual(new Set([0.15]));

    // Without the switch the options hold.
    service.setHighLoadMode(false);
    await settle(service.generateThumbnails('big', pdf(pagesOf(300)), [1], { scale: 1 }));
    expect(library.renders.at(-1)?.scale).toBe(1);
  });

  it('shares one document between runs on the same file and destroys it when the last ends', async () => {
    const { library, service } = setup();
    const bytes = pdf(pagesOf(6));
    const [a, b] = await settle(
      Promise.all([service.generateThumbnails('same', bytes, [1, 2, 3]), service.generateThumbnails('same', bytes, [4, 5, 6])]),
    );
    expect([...a, ...b].every((result) => result.success)).toBe(true);
    expect(library.documents).toHaveLength(1);
    expect(library.liveDocuments).toHaveLength(0);
    // The caller's bytes are still whole for the next run.
    expect(bytes.byteLength).toBeGreaterThan(0);
  });

  it('forgets a document that failed to load so that the next run loads again', async () => {
    const { library, service } = setup();
    await expect(service.generateThumbnails('x', new TextEncoder().encode('junk').buffer, [1])).rejects.toMatchObject({
      name: 'InvalidPDFException',
    });
    await settle(service.generateThumbnails('x', pdf([{}]), [1]));
    expect(library.documents).toHaveLength(1);
  });

  it('keeps the thumbnail cache under 64 MiB, evicting the least recently used', () => {
    const { service } = setup();
    // 2 bytes a character: each of these is 24 MiB.
    const picture = (c: string) => c.repeat(12 * 1024 * 1024);
    service.addThumbnailToCache('a', picture('a'));
    service.addThumbnailToCache('b', picture('b'));
    expect(service.getThumbnailFromCache('a')).not.toBeNull();
    service.addThumbnailToCache('c', picture('c'));
    expect(['a', 'b', 'c'].map((key) => service.getThumbnailFromCache(key) !== null)).toEqual([true, false, true]);
    expect(service.getCacheStats()).toEqual({ size: 2, sizeBytes: 48 * 1024 * 1024, maxSizeBytes: THUMBNAIL_CACHE_MAX_BYTES });

    // Replacing an entry does not count it twice; a picture larger than the cache is not kept.
    service.addThumbnailToCache('a', 'small');
    service.addThumbnailToCache('huge', 'h'.repeat(33 * 1024 * 1024));
    expect(service.getCacheStats()).toEqual({ size: 2, sizeBytes: 24 * 1024 * 1024 + 10, maxSizeBytes: THUMBNAIL_CACHE_MAX_BYTES });
  });

  it('clears the caches after 180 s hidden, but no document a run is drawing from', async () => {
    const { library, visibility, service } = setup();
    service.addThumbnailToCache('p1', 'data:1');
    library.holdLoads = true;
    const running = service.generateThumbnails('busy', pdf(pagesOf(3)), [1, 2, 3]);
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(180_000);
    expect(service.getCacheStats().size).toBe(0);
    library.finishLoads();
    const results = await settle(running);
    expect(results.every((result) => result.success)).toBe(true);
  });
});
