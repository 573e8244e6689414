// The global error handler of the document-server client: error toasts, the
// sign-in redirect on 401 and the faulty file ids the server names.

import { translate } from '../i18n/translate.ts';
import { showToast as defaultShowToast, type ToastOptions } from '../toast/toastService.ts';
import { isHttpError, type HttpError } from './shellHttpClient.ts';

export const FILES_MARK_ERROR_EVENT = 'files:markError';
export const REPEAT_SUPPRESSION_MS = 1500;
export const TOAST_BODY_LIMIT = 400;

const DEFAULT_BODY = 'There was an error processing your request.';
const FILE_FAILURE_BODY = 'Process failed due to invalid/corrupted file(s)';
const AUTH_PAGES = ['/login', '/signup', '/auth/', '/invite/'];
const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/gi;

const KNOWN_PDF_ERRORS: [RegExp, string, string][] = [
  [/pdf contains an encryption dictionary/i, 'errors.encryptedPdfMustRemovePassword',
    'This PDF is encrypted. Please unlock it using the Unlock PDF Forms tool.'],
  [/the pdf document is passworded and either the password was not provided or was incorrect/i,
    'errors.incorrectPasswordProvided', 'The PDF password is incorrect or not provided.'],
];

/** A translated text, or the English one while no translation is loaded. */
export function localText(key: string, english: string): string {
  const value = translate(key);
  return value === key ? english : value;
}

export interface HttpErrorHandlerDeps {
  showToast?: (options: ToastOptions) => unknown;
  /** A full page load of the given address. */
  navigate?: (url: string) => void;
  now?: () => number;
}

function isEmptyLike(detail: string | undefined | null): boolean {
  if (detail === undefined || detail === null) return true;
  const trimmed = detail.trim();
  return (
    trimmed === '' ||
    trimmed === '{}' ||
    trimmed === '[]' ||
    /^request failed/i.test(trimmed) ||
    /^network error/i.test(trimmed) ||
    /^[45]\d\d/.test(trimmed)
  );
}

function titleFor(status: number | undefined): string {
  if (status === undefined) return 'Network error';
  if (status >= 500) return 'Server error';
  if (status >= 400) return 'Request error';
  return 'Request failed';
}

interface ReadData {
  /** The data, parsed as JSON when it is text that parses. */
  value: unknown;
  /** The data's text, when it came as text (or as a blob). */
  text: string | null;
}

async function readData(data: unknown): Promise<ReadData> {
  let text: string | null = null;
  if (typeof data === 'string') text = data;
  else if (typeof Blob !== 'undefined' && data instanceof Blob) {
    try {
      text = await data.text();
    } catch {
      return { value: data, text: null };
    }
  }
  if (text === null) return { value: data, text: null };
  try {
    return { value: JSON.parse(text) as unknown, text };
  } catch {
    return { value: text, text };
  }
}

/** Faulty file ids: the data's `errorFileIds`, else every distinct UUID in its text. */
export function faultyFileIds(value: unknown, text: string | null): string[] {
  const listed = (value as { errorFileIds?: unknown } | null)?.errorFileIds;
  if (value && typeof value === 'object' && Array.isArray(listed)) {
    return Array.from(new Set(listed.filter((id): id is string => typeof id === 'string')));
  }
  if (text === null) return [];
  return Array.from(new Set(text.match(UUID) ?? []));
}

function detailOf(value: unknown, text: string | null, ids: string[]): string {
  if (ids.length > 0) return `Failed files: ${ids.join(', ')}`;
  const message = (value as { message?: unknown } | null)?.message;
  if (value && typeof value === 'object' && typeof message === 'string' && message) return message;
  if (typeof value === 'string') return value;
  if (text !== null) return text;
  return JSON.stringify(value) ?? '';
}

function currentPage(): { path: string; query: string } {
  return { path: window.location.pathname, query: window.location.search };
}

/** Makes the handler; the page's one instance is `httpErrorHandler`. */
export function createHttpErrorHandler(deps: HttpErrorHandlerDeps = {}) {
  const toast = deps.showToast ?? defaultShowToast;
  const navigate = deps.navigate ?? ((url: string) => window.location.assign(url));
  const now = deps.now ?? Date.now;
  const lastFileFailure = new Map<string, number>();
  // A retried request's failure comes back through the first request's chain.
  const handled = new WeakSet<object>();

  function redirectToLogin(): void {
    let token: string | null = null;
    try {
      token = sessionStorage.getItem('quorvane_jwt');
    } catch {
      token = null;
    }
    const { path, query } = currentPage();
    navigate(`/login?${token ? 'expired=true&' : ''}from=${encodeURIComponent(path + query)}`);
  }

  return async function httpErrorHandler(error: unknown): Promise<boolean> {
    if (typeof error === 'object' && error !== null) {
      if (handled.has(error)) return true;
      handled.add(error);
    }
    if (!isHttpError(error)) {
      const message = error instanceof Error ? error.message : String(error ?? '');
      toast({
        alertType: 'error',
        title: 'Network error',
        body: isEmptyLike(message) ? DEFAULT_BODY : message,
        expandable: true,
        isPersistentPopup: false,
      });
      return true;
    }
    const { config = {}, response } = error as HttpError;
    if (config.suppressErrorToast) return false;
    const status = response?.status;

    if (status === 401) {
      const { path } = currentPage();
      if (config.skipAuthRedirect || AUTH_PAGES.some((page) => path.includes(page))) {
        console.debug('[httpErrorHandler] Suppressing 401 on auth page:', path);
        return false;
      }
      console.log('[httpErrorHandler] 401 detected, redirecting to login');
      redirectToLogin();
      return true;
    }

    const title = titleFor(status);
    const { value, text } = await readData(response?.data);
    const ids = faultyFileIds(value, text);
    const detail = detailOf(value, text, ids);
    let body: string;
    if (ids.length > 0) body = FILE_FAILURE_BODY;
    else if (status === 422) body = isEmptyLike(detail) ? FILE_FAILURE_BODY : detail;
    else body = isEmptyLike(detail) ? DEFAULT_BODY : detail;

    if (ids.length > 0) {
      window.dispatchEvent(new CustomEvent(FILES_MARK_ERROR_EVENT, { detail: { fileIds: ids } }));
    }

    const url = config.url ?? '';
    const fileFailure =
      status === 422 ||
      status === 409 ||
      /failed files:|invalid\/corrupted file\(s\)/i.test(body);
    if (fileFailure) {
      lastFileFailure.set(url, now());
    } else {
      const last = lastFileFailure.get(url);
      if (last !== undefined && now() - last <= REPEAT_SUPPRESSION_MS) return true;
    }

    const dataText = text ?? (typeof value === 'string' ? value : JSON.stringify(value) ?? '');
    for (const [pattern, key, english] of KNOWN_PDF_ERRORS) {
      if (pattern.test(dataText)) {
        toast({ alertType: 'error', title, body: localText(key, english), expandable: true, isPersistentPopup: false });
        return true;
      }
    }

    toast({
      alertType: 'error',
      title,
      body: body.length > TOAST_BODY_LIMIT ? `${body.slice(0, TOAST_BODY_LIMIT)}…` : body,
      expandable: true,
      isPersistentPopup: false,
    });
    return true;
  };
}

export const httpErrorHandler = createHttpErrorHandler();
