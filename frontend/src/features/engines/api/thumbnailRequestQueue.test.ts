import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PDFWorkerManager } from './pdfWorkerManager.ts';
import { ThumbnailRequestQueue } from './thumbnailRequestQueue.ts';
import { ThumbnailService } from './thumbnailService.ts';
import { FakePdfLibrary, FakeVisibility, fakePdfFile, installFakeCanvas, type FakePageSpec } from './testing/fakePdfLibrary.ts';

function setup() {
  const library = new FakePdfLibrary();
  const visibility = new FakeVisibility();
  const service = new ThumbnailService(new PDFWorkerManager(async () => library, visibility), visibility);
  const generate = vi.spyOn(service, 'generateThumbnails');
  return { library, service, generate, queue: new ThumbnailRequestQueue(service) };
}

const pages = (count: number, overrides: Record<number, FakePageSpec> = {}) =>
  Array.from({ length: count }, (_, i) => ({ width: 10, height: 20, ...overrides[i + 1] }));

/** Moves the fake clock until `work` settles. */
async function settle<T>(work: Promise<T>): Promise<T> {
  let done = false;
  const result = work.finally(() => (done = true));
  while (!done) await vi.advanceTimersByTimeAsync(1);
  return result;
}

describe('page thumbnail requests', () => {
  let restoreCanvas: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    restoreCanvas = installFakeCanvas();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    restoreCanvas();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('draws a page asked for twice once, answers both alike, then answers from the cache', async () => {
    const { generate, queue } = setup();
    const file = fakePdfFile({ pages: pages(3) });
    const [a, b] = await settle(Promise.all([queue.requestThumbnail('p2', file, 2), queue.requestThumbnail('p2', file, 2)]));
    expect(a).toBe('data:image/jpeg;fake,10x20');
    expect(b).toBe(a);
    expect(generate).toHaveBeenCalledTimes(1);
    expect(generate.mock.calls[0]?.slice(2, 4)).toEqual([[2], { scale: 1, quality: 0.8 }]);
    expect(await queue.requestThumbnail('p2', file, 2)).toBe(a);
    expect(generate).toHaveBeenCalledTimes(1);
  });

  it('starts after 10 ms for the first ten pages, else after 50 ms', async () => {
    const { generate, queue } = setup();
    const file = fakePdfFile({ pages: pages(12) });
    const first = queue.requestThumbnail('a1', file, 1);
    await vi.advanceTimersByTimeAsync(9);
    expect(generate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(generate).toHaveBeenCalledTimes(1);
    await settle(first);

    void queue.requestThumbnail('a12', file, 12);
    await vi.advanceTimersByTimeAsync(49);
    expect(generate).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(generate).toHaveBeenCalledTimes(2);
  });

  it('runs ten requests at a time, lowest pages first, grouped by file, handing the service each File itself', async () => {
    const { generate, queue } = setup();
    const one = fakePdfFile({ pages: pages(15) }, 'one.pdf');
    const two = fakePdfFile({ pages: pages(15) }, 'two.pdf');
    const asked = [];
    for (let n = 15; n >= 1; n -= 1) asked.push(queue.requestThumbnail(`one-${n}`, one, n));
    for (const n of [3, 1]) asked.push(queue.requestThumbnail(`two-${n}`, two, n));
    const answers = await settle(Promise.all(asked));
    expect(answers.every((answer) => answer === 'data:image/jpeg;fake,10x20')).toBe(true);
    expect(generate.mock.calls.map(([fileId, source, numbers]) => [fileId.split('|')[0], source, numbers])).toEqual([
      ['one.pdf', one, [1, 2, 3, 4, 5, 6, 7, 8]],
      ['two.pdf', two, [1, 3]],
      ['one.pdf', one, [9, 10, 11, 12, 13, 14, 15]],
    ]);
  });

  it('answers a page that failed with nothing and rejects every request of a batch that failed', async () => {
    const { queue } = setup();
    const file = fakePdfFile({ pages: pages(2, { 2: { fail: 'bad' } }) });
    expect(await settle(queue.requestThumbnail('b2', file, 2))).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('No result for page 2');

    const locked = fakePdfFile({ pages: pages(2), password: true }, 'locked.pdf');
    const outcomes = await settle(
      Promise.allSettled([queue.requestThumbnail('l1', locked, 1), queue.requestThumbnail('l2', locked, 2)]),
    );
    expect(outcomes.map((outcome) => outcome.status)).toEqual(['rejected', 'rejected']);
    expect(console.error).toHaveBeenCalledWith('Batch thumbnail generation failed for 2 pages:', expect.any(Error));
  });

  it('answers waiting requests with nothing when stopped or destroyed', async () => {
    const { generate, queue } = setup();
    const file = fakePdfFile({ pages: pages(3) });
    const stopped = queue.requestThumbnail('s1', file, 1);
    queue.cancelPending();
    expect(await stopped).toBeNull();
    const destroyed = queue.requestThumbnail('s2', file, 2);
    queue.destroy();
    expect(await destroyed).toBeNull();
    await vi.advanceTimersByTimeAsync(100);
    expect(generate).not.toHaveBeenCalled();
  });
});
