// The web UI's side of the shell's command bridge. A command is a POST to the
// shell's "ipc" scheme carrying this launch's key; events arrive through the
// listener table that the shell installs at document start.

import { safeErrorMessage } from '../logs/masking.ts';

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface BridgeInternals {
  readonly key: string;
  listen(event: string, handler: (event: BridgeEvent) => void): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __QPDF_INTERNALS__?: BridgeInternals;
  }
}

/** A command that failed: the message is the shell's failure text. */
export class CommandError extends Error {
  readonly command: string;
  readonly status: number | null;

  constructor(command: string, message: string, status: number | null) {
    super(message);
    this.name = 'CommandError';
    this.command = command;
    this.status = status;
  }
}

export interface InvokeOptions {
  /**
   * Raw bytes sent as the body; the arguments then travel in a header. Never a
   * Blob: the web view cannot hand a Blob request body to the shell's scheme
   * handler (it crashes reading it), so Blobs are read into bytes first.
   */
  body?: Uint8Array | ArrayBuffer;
  signal?: AbortSignal;
}

export type CommandArgs = Record<string, unknown>;

function internals(): BridgeInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__QPDF_INTERNALS__;
}

export function isInShell(): boolean {
  return internals() !== undefined;
}

const COMMAND_BASE = 'ipc://localhost/';

/**
 * Calls a shell command. Resolves with its JSON answer (an ArrayBuffer when
 * the shell answers raw bytes) or rejects with a CommandError.
 */
export async function invoke<T>(command: string, args: CommandArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const bridge = internals();
  if (!bridge) {
    throw new CommandError(command, 'The shell bridge is not available', null);
  }
  const headers: Record<string, string> = { 'X-Qpdf-Key': bridge.key };
  let body: BodyInit;
  if (options.body !== undefined) {
    headers['Content-Type'] = 'application/octet-stream';
    headers['X-Qpdf-Args'] = encodeURIComponent(JSON.stringify(args));
    body = options.body as BodyInit;
  } else {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(args);
  }
  const init: RequestInit = { method: 'POST', headers, body };
  if (options.signal) init.signal = options.signal;
  const response = await fetch(COMMAND_BASE + encodeURIComponent(command), init);

  if (response.status === 200) {
    const type = response.headers.get('Content-Type') ?? '';
    if (type.startsWith('application/octet-stream')) {
      return (await response.arrayBuffer()) as T;
    }
    const text = await response.text();
    if (text === '') return null as T;
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new CommandError(command, `Command ${command} answered with something that is not JSON`, response.status);
    }
  }
  if (response.status === 400) {
    throw new CommandError(command, await response.text(), 400);
  }
  if (response.status === 403) {
    throw new CommandError(command, `Command ${command} was refused`, 403);
  }
  throw new CommandError(command, `Command ${command} failed with status ${response.status}`, response.status);
}

export type Unlisten = () => void;

/**
 * Listens to a shell event. Outside the shell nothing is ever delivered and
 * the returned function does nothing.
 */
export async function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  const bridge = internals();
  if (!bridge) return () => {};
  const id = bridge.listen(event, handler as (event: BridgeEvent) => void);
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    bridge.unlisten(id);
  };
}

/** The message of anything thrown, for logs and fallbacks, with any secret in it masked. */
export function errorMessage(error: unknown): string {
  return safeErrorMessage(error);
}
