// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { PageThumbnailLoader, thumbnailConcurrency, type ThumbnailSource, type ThumbnailWant } from './thumbnailLoader.ts';

/** A picture source whose answers the test gives, one request at a time. */
function source(cached: Record<string, string> = {}) {
  const pending = new Map<string, { resolve(picture: string | null): void; reject(error: Error): void }>();
  const asked: string[] = [];
  const fake: ThumbnailSource = {
    getThumbnailFromCache: (pageId) => cached[pageId] ?? null,
    requestThumbnail: (pageId) =>
      new Promise((resolve, reject) => {
        asked.push(pageId);
        pending.set(pageId, { resolve, reject });
      }),
  };
  const settle = async (pageId: string, picture: string | null | Error) => {
    const request = pending.get(pageId)!;
    pending.delete(pageId);
    if (picture instanceof Error) request.reject(picture);
    else request.resolve(picture);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { fake, asked, pending, settle };
}

const file = new File(['x'], 'a.pdf');
const wants = (...numbers: number[]): ThumbnailWant[] => numbers.map((n) => ({ pageId: `p${n}`, file, pageNumber: n }));

describe('page pictures', () => {
  it.each([
    [0, 5, 8],
    [7, 1000, 8],
    [8, 19, 3],
    [8, 20, 5],
    [30, 49, 5],
    [8, 50, 8],
  ])('with %i pictures of %i pages, %i requests at a time', (loaded, total, expected) => {
    expect(thumbnailConcurrency(loaded, total)).toBe(expected);
  });

  it('asks for the shown pages only, a few at a time, takes cached pictures at once and drops wishes no longer shown', async () => {
    const { fake, asked, settle } = source({ p2: 'cached-2' });
    const loader = new PageThumbnailLoader(fake);
    loader.setTotalPages(100);
    loader.want(wants(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    expect(loader.get('p2')).toBe('cached-2');
    // The first 8 pages go together; 9 is cached; 10 waits.
    expect(asked).toEqual(['p1', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9']);
    // The user scrolls away: 10 is no longer wanted, 50 and 51 are.
    loader.want(wants(50, 51));
    await settle('p1', 'one');
    expect(loader.get('p1')).toBe('one');
    expect(asked).toEqual(['p1', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9', 'p50']);
    for (const id of ['p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9']) await settle(id, `picture-${id}`);
    expect(asked).toContain('p51');
    expect(asked).not.toContain('p10');
  });

  it('leaves a failed card without a picture and asks again for a page that got none', async () => {
    const { fake, asked, settle } = source();
    const loader = new PageThumbnailLoader(fake);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    loader.setTotalPages(10);
    loader.want(wants(1, 2));
    await settle('p1', new Error('bad page'));
    await settle('p2', null);
    expect(errors).toHaveBeenCalledWith('[Thumbnail Loading] Error:', 'bad page');
    loader.want(wants(1, 2));
    expect(asked).toEqual(['p1', 'p2', 'p2']);
    expect(loader.get('p1')).toBeNull();
    errors.mockRestore();
  });

  it('forgets answers that arrive after a reset', async () => {
    const { fake, settle } = source();
    const loader = new PageThumbnailLoader(fake);
    const seen = vi.fn();
    loader.subscribe(seen);
    loader.want(wants(1));
    loader.reset();
    await settle('p1', 'late');
    expect(loader.get('p1')).toBeNull();
    expect(seen).toHaveBeenCalledTimes(1);
  });
});
