import { isHttpError, type ShellHttpClient } from '../../../lib/http/shellHttpClient.ts';

export const REMOVE_PASSWORD_PATH = '/api/v1/security/remove-password';

/** Sends the file and password to the document server; answers the bytes it returned. */
export async function requestPasswordRemoval(client: ShellHttpClient, file: File, password: string): Promise<ArrayBuffer | null> {
  const form = new FormData();
  form.append('fileInput', file, file.name);
  form.append('password', password);
  const response = await client.post<ArrayBuffer | null>(REMOVE_PASSWORD_PATH, form, {
    responseType: 'arraybuffer',
    suppressErrorToast: true,
  });
  return response.data ?? null;
}

export type UnlockedBytesCheck = 'ok' | 'empty' | 'notPdf';

/** A usable answer is not empty and has "%PDF-" within its first 1024 bytes. */
export function checkUnlockedBytes(bytes: ArrayBuffer | null): UnlockedBytesCheck {
  if (!bytes || bytes.byteLength === 0) return 'empty';
  const head = new TextDecoder('latin1').decode(new Uint8Array(bytes, 0, Math.min(1024, bytes.byteLength)));
  return head.includes('%PDF-') ? 'ok' : 'notPdf';
}

function textOf(data: unknown): string | null {
  if (data === null || data === undefined) return null;
  let text: string;
  if (Object.prototype.toString.call(data) === '[object ArrayBuffer]') text = new TextDecoder().decode(data as ArrayBuffer);
  else if (typeof data === 'string') text = data;
  else if (typeof data === 'object') return messageOfJson(data);
  else return null;
  if (text.trim() === '') return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === 'object' && parsed !== null) return messageOfJson(parsed);
  } catch {
    // plain text
  }
  return text.trim();
}

function messageOfJson(data: object): string {
  const record = data as Record<string, unknown>;
  for (const key of ['message', 'error', 'detail']) {
    if (typeof record[key] === 'string' && record[key] !== '') return record[key] as string;
  }
  return JSON.stringify(data);
}

export type UnlockFailure = { kind: 'incorrectPassword' } | { kind: 'message'; text: string } | { kind: 'failed' };

/** What to tell the user about a failed request: HTTP 500 is a wrong password; else the server's text or the error's. */
export function describeUnlockFailure(error: unknown): UnlockFailure {
  if (isHttpError(error) && error.response) {
    if (error.response.status === 500) return { kind: 'incorrectPassword' };
    const text = textOf(error.response.data);
    if (text) return { kind: 'message', text };
  }
  if (error instanceof Error && error.message) return { kind: 'message', text: error.message };
  return { kind: 'failed' };
}

/** Text that may echo what the user typed never shows the password. */
export function withoutPassword(text: string, password: string): string {
  const secret = password.trim();
  if (secret.length === 0) return text;
  return text.split(secret).join('••••');
}
