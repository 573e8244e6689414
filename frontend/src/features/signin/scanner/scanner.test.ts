import { describe, expect, it } from 'vitest';
import { checkSession, dataUrlToFile, uploadScans } from './api/scannerApi.ts';
import {
  START_INTERVAL_MS,
  detectionHeight,
  detectionInterval,
  keepTime,
  packingProgress,
  sessionCheckResult,
  sheetSize,
  uploadPath,
  validationPath,
  type Corners,
} from './api/scannerRules.ts';

const times = (value: number, count: number) => Array.from({ length: count }, () => value);

describe('detection interval', () => {
  it.each([
    ['no frames yet', [], 0, START_INTERVAL_MS],
    ['five frames processed is not yet more than five', times(5, 5), 5, START_INTERVAL_MS],
    ['fewer than five times kept', times(5, 4), 9, START_INTERVAL_MS],
    ['fast: mean below 20 ms', times(19.9, 6), 6, 200],
    ['20 ms is not below 20', times(20, 6), 6, 333],
    ['mean below 40 ms', times(39, 6), 6, 333],
    ['mean below 80 ms', [40, 40, 40, 100, 100], 6, 500],
    ['80 ms and slower', times(80, 10), 40, 1000],
  ])('%s', (_name, kept, processed, expected) => {
    expect(detectionInterval(kept, processed)).toBe(expected);
  });

  it('keeps the last ten times, so an old slow spell stops counting', () => {
    let kept: number[] = [];
    for (const time of [...times(500, 10), ...times(10, 10)]) kept = keepTime(kept, time);
    expect(kept).toEqual(times(10, 10));
    expect(detectionInterval(kept, 20, 1000)).toBe(200);
  });
});

describe('sizes', () => {
  it.each([
    [1920, 1080, 90],
    [1280, 720, 90],
    [1080, 1920, 284],
    [640, 481, 120],
  ])('detection copy of %i x %i is 160 x %i', (width, height, expected) => {
    expect(detectionHeight(width, height)).toBe(expected);
  });

  const corners = (tl: [number, number], tr: [number, number], bl: [number, number], br: [number, number]): Corners => ({
    topLeftCorner: { x: tl[0], y: tl[1] },
    topRightCorner: { x: tr[0], y: tr[1] },
    bottomLeftCorner: { x: bl[0], y: bl[1] },
    bottomRightCorner: { x: br[0], y: br[1] },
  });

  it.each([
    ['an upright rectangle', corners([10, 20], [110, 20], [10, 220], [110, 220]), { width: 100, height: 200 }],
    // Top 100 long, bottom 200: the mean; sides both hypot(50, 100).
    ['a trapezium', corners([50, 0], [150, 0], [0, 100], [200, 100]), { width: 150, height: 112 }],
    ['a sheet turned 45 degrees', corners([0, 50], [50, 0], [50, 100], [100, 50]), { width: 71, height: 71 }],
    ['everything on one point', corners([5, 5], [5, 5], [5, 5], [5, 5]), { width: 0, height: 0 }],
  ])('sheet size of %s', (_name, found, expected) => {
    expect(sheetSize(found)).toEqual(expected);
  });
});

describe('upload progress', () => {
  it.each([
    [1, [25]],
    [4, [10, 20, 30, 40]],
  ])('%i images pack at %j percent', (count, expected) => {
    expect(Array.from({ length: count }, (_, i) => packingProgress(i, count))).toEqual(expected);
  });

  it('sends the images in order as JPEG parts "files" to the encoded session, reporting progress', async () => {
    const pixel = 'data:image/jpeg;base64,/9j/4AAQ';
    const sent: { url: string; form: FormData }[] = [];
    const progress: number[] = [];
    await uploadScans('a/b ?#', [pixel, pixel, pixel, pixel], (p) => progress.push(p), {
      now: () => 1700000000000,
      send: async (url, init) => {
        sent.push({ url: String(url), form: init?.body as FormData });
        return new Response('{}', { status: 200 });
      },
    });
    expect(progress).toEqual([10, 20, 30, 40]);
    expect(sent[0]?.url).toBe('/api/v1/mobile-scanner/upload/a%2Fb%20%3F%23');
    const files = sent[0]?.form.getAll('files') as File[];
    expect(files.map((file) => [file.name, file.type])).toEqual(
      [0, 1, 2, 3].map((i) => [`scan-1700000000000-${i}.jpg`, 'image/jpeg']),
    );
    expect(Array.from(new Uint8Array(await files[0]!.arrayBuffer())).slice(0, 3)).toEqual([0xff, 0xd8, 0xff]);
  });

  it('fails on a refusal, such as the program origin answering a post with 405', async () => {
    const refuse = async () => new Response('Method Not Allowed', { status: 405 });
    await expect(uploadScans('s', ['data:image/jpeg;base64,AA=='], () => {}, { send: refuse })).rejects.toThrow(/405/);
  });

  it('refuses what is not an image data URL before sending anything', () => {
    expect(() => dataUrlToFile('data:text/html;base64,PGI+', 'x.jpg')).toThrow();
    expect(() => dataUrlToFile('https://example.test/a.jpg', 'x.jpg')).toThrow();
  });
});

describe('session addresses and checks', () => {
  it.each([
    ['abc-123', '/api/v1/mobile-scanner/validate-session/abc-123'],
    ['../../admin', '/api/v1/mobile-scanner/validate-session/..%2F..%2Fadmin'],
    ['x?y#z', '/api/v1/mobile-scanner/validate-session/x%3Fy%23z'],
  ])('session %j is one path segment', (id, expected) => {
    expect(validationPath(id)).toBe(expected);
    expect(uploadPath(id)).toBe(expected.replace('validate-session', 'upload'));
  });

  it.each([
    ['valid', 200, true, '{"valid":true}', null],
    ['not valid', 200, true, '{"valid":false}', 'mobileScanner.sessionExpired'],
    ['valid as text is not valid', 200, true, '{"valid":"true"}', 'mobileScanner.sessionExpired'],
    ['not found', 404, false, '{"valid":true}', 'mobileScanner.sessionNotFound'],
    ['server error', 500, false, '', 'mobileScanner.sessionNotFound'],
    ['an HTML page instead of JSON', 200, true, '<!doctype html><html></html>', 'mobileScanner.sessionValidationError'],
    ['JSON that is no object', 200, true, 'null', 'mobileScanner.sessionValidationError'],
    ['no answer', null, false, '', 'mobileScanner.sessionValidationError'],
  ])('%s', (_name, status, ok, body, errorKey) => {
    expect(sessionCheckResult(status, ok, body)).toEqual(errorKey ? { valid: false, errorKey } : { valid: true });
  });

  it('a network failure is a validation error, and the id is encoded', async () => {
    const asked: string[] = [];
    const result = await checkSession('a b', async (url) => {
      asked.push(String(url));
      throw new TypeError('Failed to fetch');
    });
    expect(result).toEqual({ valid: false, errorKey: 'mobileScanner.sessionValidationError' });
    expect(asked).toEqual(['/api/v1/mobile-scanner/validate-session/a%20b']);
  });
});
