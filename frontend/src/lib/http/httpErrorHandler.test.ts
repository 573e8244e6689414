import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ToastOptions } from '../toast/toastService.ts';
import { createHttpErrorHandler, FILES_MARK_ERROR_EVENT } from './httpErrorHandler.ts';
import { HttpError, type HttpRequestConfig } from './shellHttpClient.ts';

const DEFAULT_BODY = 'There was an error processing your request.';
const FILE_BODY = 'Process failed due to invalid/corrupted file(s)';
const ID_A = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ID_B = '7C9E6679-7425-40DE-944B-E07FC1F90AE7';

function httpError(status: number | undefined, data?: unknown, config: HttpRequestConfig = {}): HttpError {
  const full = { url: 'http://localhost:8123/api/v1/general/merge-pdfs', ...config };
  const response = status === undefined ? undefined : { data, status, statusText: '', headers: {}, config: full };
  return new HttpError('Request failed', 'ERR_X', full, response);
}

let toasts: ToastOptions[];
let navigate: ReturnType<typeof vi.fn<(url: string) => void>>;
let clock: number;
let handle: (error: unknown) => Promise<boolean>;

beforeEach(() => {
  toasts = [];
  navigate = vi.fn<(url: string) => void>();
  clock = 10_000;
  handle = createHttpErrorHandler({ showToast: (t) => toasts.push(t), navigate, now: () => clock });
  for (const level of ['log', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => window.history.replaceState(null, '', '/'));

describe('error toasts', () => {
  it.each<[string, number | undefined, unknown, string, string]>([
    ['server message', 500, { message: 'Merge failed: bad xref' }, 'Server error', 'Merge failed: bad xref'],
    ['JSON text is parsed', 400, '{"message":"Page range invalid"}', 'Request error', 'Page range invalid'],
    ['plain text', 502, 'upstream gone', 'Server error', 'upstream gone'],
    ['empty body', 404, '', 'Request error', DEFAULT_BODY],
    ['"{}" on 422 is a file failure', 422, '{}', 'Request error', FILE_BODY],
    ['422 keeps a real detail', 422, { message: 'Missing field fileInput' }, 'Request error', 'Missing field fileInput'],
    ['"request failed…" is empty-like', 400, 'Request failed with status code 400', 'Request error', DEFAULT_BODY],
    ['"network error…" is empty-like', 503, 'NETWORK ERROR somewhere', 'Server error', DEFAULT_BODY],
    ['a leading 4xx/5xx number is empty-like', 500, '500 Internal Server Error', 'Server error', DEFAULT_BODY],
    ['"[]" is empty-like', 400, [], 'Request error', DEFAULT_BODY],
    ['an object without message goes as JSON', 400, { error: 'nope' }, 'Request error', '{"error":"nope"}'],
    ['faulty ids name the file failure', 400, { errorFileIds: [ID_A] }, 'Request error', FILE_BODY],
    ['a status below 400', 302, { message: 'moved' }, 'Request failed', 'moved'],
    ['no answer at all', undefined, undefined, 'Network error', DEFAULT_BODY],
    ['a blob is read as text', 500, new Blob(['{"message":"from a blob"}']), 'Server error', 'from a blob'],
  ])('%s', async (_name, status, data, title, body) => {
    await handle(httpError(status, data));
    expect(toasts).toEqual([{ alertType: 'error', title, body, expandable: true, isPersistentPopup: false }]);
  });

  it('cuts a long body to 400 characters', async () => {
    await handle(httpError(500, 'x'.repeat(450)));
    expect(toasts[0]!.body).toBe(`${'x'.repeat(400)}…`);
  });

  it.each([
    ['Error: PDF contains an encryption dictionary, please remove it first', 'This PDF is encrypted. Please unlock it using the Unlock PDF Forms tool.'],
    [new Blob(['{"message":"The PDF Document is passworded and either the password was not provided or was incorrect"}']), 'The PDF password is incorrect or not provided.'],
  ])('known PDF error %#', async (data, body) => {
    await handle(httpError(400, data));
    expect(toasts).toEqual([{ alertType: 'error', title: 'Request error', body, expandable: true, isPersistentPopup: false }]);
  });

  it('a failure that is not an error record is a network error with its message', async () => {
    await handle(new TypeError('socket closed'));
    await handle('Request failed');
    expect(toasts.map((t) => [t.title, t.body])).toEqual([
      ['Network error', 'socket closed'],
      ['Network error', DEFAULT_BODY],
    ]);
  });

  it('does nothing for suppressErrorToast, and handles one error only once', async () => {
    expect(await handle(httpError(500, 'boom', { suppressErrorToast: true }))).toBe(false);
    const error = httpError(500, 'boom');
    await handle(error);
    await handle(error);
    expect(toasts).toHaveLength(1);
  });
});

describe('faulty files', () => {
  it.each<[string, unknown, string[]]>([
    ['distinct UUIDs of a text answer, once each', `Failed: ${ID_A}, ${ID_B}; again ${ID_A} and ${ID_B}`, [ID_A, ID_B]],
    ['the errorFileIds list', { errorFileIds: [ID_B, ID_B, 'plain-id'], message: `ignore ${ID_A}` }, [ID_B, 'plain-id']],
    ['a blob answer', new Blob([JSON.stringify({ errorFileIds: [ID_A] })]), [ID_A]],
  ])('%s', async (_name, data, ids) => {
    const events: string[][] = [];
    const listener = (event: Event) => events.push((event as CustomEvent<{ fileIds: string[] }>).detail.fileIds);
    window.addEventListener(FILES_MARK_ERROR_EVENT, listener);
    try {
      await handle(httpError(500, data));
    } finally {
      window.removeEventListener(FILES_MARK_ERROR_EVENT, listener);
    }
    expect(events).toEqual([ids]);
    expect(toasts[0]!.body).toBe(FILE_BODY);
  });

  it('after a file failure, other failures of the same URL stay quiet for 1500 ms', async () => {
    const other = { url: 'http://localhost:8123/api/v1/misc/compress-pdf' };
    await handle(httpError(422, '{}'));
    clock += 1499;
    await handle(httpError(500, 'follow-up noise'));
    await handle(httpError(500, 'other endpoint', other));
    clock += 2;
    await handle(httpError(500, 'shown again'));
    await handle(httpError(409, 'another file failure'));
    expect(toasts.map((t) => t.body)).toEqual([FILE_BODY, 'other endpoint', 'shown again', 'another file failure']);
  });
});

describe('401', () => {
  it.each<[string, string, HttpRequestConfig, string | null, string | null]>([
    ['redirects with the path and query', '/tools/merge?x=1', {}, null, '/login?from=%2Ftools%2Fmerge%3Fx%3D1'],
    ['marks an expired session', '/viewer', {}, 'jwt-token', '/login?expired=true&from=%2Fviewer'],
    ['not on the sign-in page', '/login', {}, null, null],
    ['not on sign-up', '/signup', {}, null, null],
    ['not on an auth page', '/auth/callback', {}, null, null],
    ['not on an invitation', '/invite/abc', {}, null, null],
    ['not with skipAuthRedirect', '/viewer', { skipAuthRedirect: true }, null, null],
  ])('%s', async (_name, page, config, jwt, target) => {
    window.history.replaceState(null, '', page);
    if (jwt) sessionStorage.setItem('quorvane_jwt', jwt);
    await handle(httpError(401, { message: 'nope' }, config));
    expect(navigate.mock.calls).toEqual(target ? [[target]] : []);
    expect(toasts).toEqual([]);
  });
});
