// Turning the server's answers into result files, and its failures into the
// texts the screen shows.

import { isHttpError } from '../../../../lib/http/shellHttpClient.ts';
import { faultyFileIds } from '../../../../lib/http/httpErrorHandler.ts';
import { runnerText } from './texts.ts';

/** What the runner reads of an answer: its body and headers (lower-case names). */
export interface ToolAnswer {
  data: Blob;
  headers: Record<string, string>;
}

/** An empty result: no files, or only files without bytes. */
export function isEmptyOutput(files: File[]): boolean {
  return files.length === 0 || files.every((file) => file.size === 0);
}

const PDF_MAGIC = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"
const ZIP_MAGIC = [0x50, 0x4b];

async function startsWith(blob: Blob, magic: number[]): Promise<boolean> {
  if (blob.size < magic.length) return false;
  const head = new Uint8Array(await blob.slice(0, magic.length).arrayBuffer());
  return magic.every((byte, i) => head[i] === byte);
}

/** Whether the bytes are a PDF ("%PDF-" at the start), whatever the declared type. */
export const looksLikePdf = (blob: Blob) => startsWith(blob, PDF_MAGIC);
export const looksLikeZip = (blob: Blob) => startsWith(blob, ZIP_MAGIC);

/** The input's name without its last extension. */
export function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// --- failures --------------------------------------------------------------

const MAX_SHOWN_BODY = 500;

function looksBinary(text: string): boolean {
  // eslint-disable-next-line no-control-regex -- NUL and replacement characters mark bytes that are no text
  return /[\u0000\ufffd]/.test(text);
}

function htmlToText(html: string): string {
  if (typeof DOMParser === 'undefined') return html.replace(/<[^>]*>/g, ' ');
  const document = new DOMParser().parseFromString(html, 'text/html');
  document.querySelectorAll('script, style').forEach((element) => element.remove());
  return document.body?.textContent ?? '';
}

/**
 * The text of a failed answer's body, when it is text: plain text as it is,
 * a JSON body's `message` (else the JSON), HTML as its visible text. Binary
 * bodies and empty ones give null. Long texts are cut.
 */
export async function answerBodyText(data: unknown, contentType = ''): Promise<string | null> {
  let text: string;
  let type = contentType.toLowerCase();
  if (typeof data === 'string') text = data;
  else if (typeof Blob !== 'undefined' && data instanceof Blob) {
    type ||= data.type.toLowerCase();
    if (type && !/^text\/|json|xml/.test(type)) return null;
    try {
      text = await data.text();
    } catch {
      return null;
    }
  } else if (data && typeof data === 'object') {
    const message = (data as { message?: unknown }).message;
    return typeof message === 'string' && message.trim() ? message.trim().slice(0, MAX_SHOWN_BODY) : null;
  } else return null;
  if (looksBinary(text)) return null;
  let shown = text;
  if (/html/.test(type) || /^\s*<(?:!doctype|html)/i.test(text)) shown = htmlToText(text);
  else if (/json/.test(type) || /^\s*[{[]/.test(text)) {
    try {
      const parsed = JSON.parse(text) as { message?: unknown; error?: unknown };
      if (typeof parsed.message === 'string' && parsed.message.trim()) shown = parsed.message;
      else if (typeof parsed.error === 'string' && parsed.error.trim()) shown = parsed.error;
    } catch {
      // Not JSON after all: the text as it is.
    }
  }
  shown = shown.replace(/\s+/g, ' ').trim();
  if (shown === '') return null;
  return shown.length > MAX_SHOWN_BODY ? `${shown.slice(0, MAX_SHOWN_BODY)}…` : shown;
}

/** A run that failed for every file; the per-file failures are kept. */
export class AllFilesFailedError extends Error {
  constructor(
    names: string[],
    readonly causes: unknown[],
  ) {
    super(runnerText('toolRunner.allFailed', 'Failed to process all files: {{names}}', { names: names.join(', ') }));
    this.name = 'AllFilesFailedError';
  }
}

/** A run that gave no file, or only empty ones. */
export class EmptyOutputError extends Error {
  constructor() {
    super('');
    this.name = 'EmptyOutputError';
  }
}

export class OperationCancelledError extends Error {
  constructor() {
    super(runnerText('toolRunner.cancelled', 'Operation was cancelled'));
    this.name = 'OperationCancelledError';
  }
}

/**
 * The text a failed run shows: the server's answer body when it is text;
 * for a failed request without one, the tool's own text (else the request's
 * message); for the runner's own failures, their message.
 */
export async function errorTextOf(error: unknown, toolText?: string): Promise<string> {
  const fallback = runnerText('toolRunner.defaultError', 'There was an error processing your request.');
  if (error instanceof AllFilesFailedError) return error.message;
  if (isHttpError(error)) {
    const response = error.response;
    if (response) {
      const body = await answerBodyText(response.data, response.headers?.['content-type'] ?? '');
      if (body) return body;
    }
    return toolText ?? (error.message || fallback);
  }
  if (error instanceof EmptyOutputError) return toolText ?? fallback;
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message || toolText || fallback;
}

/** Faulty file ids named by a 422 answer, or [] for any other failure. */
export async function faultyIdsOf(error: unknown): Promise<string[]> {
  const failures = error instanceof AllFilesFailedError ? error.causes : [error];
  const ids = new Set<string>();
  for (const failure of failures) {
    if (!isHttpError(failure) || failure.response?.status !== 422) continue;
    const data = failure.response.data;
    let text: string | null = null;
    let value: unknown = data;
    if (typeof data === 'string') text = data;
    else if (typeof Blob !== 'undefined' && data instanceof Blob) text = await data.text().catch(() => null);
    if (text !== null) {
      try {
        value = JSON.parse(text) as unknown;
      } catch {
        value = text;
      }
    }
    for (const id of faultyFileIds(value, text)) ids.add(id);
  }
  return Array.from(ids);
}
