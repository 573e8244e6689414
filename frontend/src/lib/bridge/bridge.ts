// The web UI's side of the shell's command bridge. A command is a POST to the
// shell's "ipc" scheme carrying this launch's key; events arrive through the
// listener table that the shell installs at document start. Large bodies and
// answers take the shell's bulk endpoint instead: the same calls over
// loopback HTTP, with a key of this window's own. (The web view hands an
// "ipc" answer to the page in 8 KiB messages and cannot send a Blob body to
// the scheme at all; its HTTP stack moves both at loopback speed, and sends a
// Blob without the page reading it first.)

import { freeWholeView } from '../freeBuffer.ts';
import { safeErrorMessage } from '../logs/masking.ts';

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

/** The shell's bulk endpoint: its address and this window's key for it. */
export interface BulkEndpoint {
  readonly url: string;
  readonly key: string;
}

export interface BridgeInternals {
  readonly key: string;
  readonly bulk?: BulkEndpoint | null;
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
   * Raw bytes sent as the body; the arguments then travel in a header. A Blob
   * (a File, a multipart form) goes to the bulk endpoint as it is, without
   * being read into the page; where there is no bulk endpoint it is read into
   * bytes first (the web view crashes reading a Blob sent to the scheme).
   */
  body?: Uint8Array | ArrayBuffer | Blob;
  /** The answer may be large (a file's bytes, a body's chunk): it comes over the bulk endpoint. */
  largeAnswer?: boolean;
  /**
   * Takes a raw answer in parts as it comes (groups of the stream's chunks,
   * of `ANSWER_PART_BYTES` or more but the last, which is flagged), instead
   * of the call resolving with it (it then resolves with null). The chunks
   * are freed once `take` returns: it copies what it keeps (into a Blob, say).
   */
  answerParts?: (chunks: Uint8Array[], last: boolean) => void;
  signal?: AbortSignal;
}

/**
 * Byte bodies from this size on go to the bulk endpoint; smaller ones keep
 * the scheme, whose calls cost less (bench/README.md has the figures).
 */
export const BULK_BODY_BYTES = 4 * 1024 * 1024;

export type CommandArgs = Record<string, unknown>;

function internals(): BridgeInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__QPDF_INTERNALS__;
}

export function isInShell(): boolean {
  return internals() !== undefined;
}

const COMMAND_BASE = 'ipc://localhost/';

function isBlob(body: unknown): body is Blob {
  return typeof Blob !== 'undefined' && body instanceof Blob;
}

/** Where a call goes: the bulk endpoint for a Blob, a large body or a large answer. */
function route(bridge: BridgeInternals, options: InvokeOptions): { base: string; key: string } {
  const { body } = options;
  const large =
    options.largeAnswer === true ||
    isBlob(body) ||
    (body !== undefined && (body as ArrayBuffer | Uint8Array).byteLength >= BULK_BODY_BYTES);
  const bulk = bridge.bulk;
  return large && bulk ? { base: bulk.url, key: bulk.key } : { base: COMMAND_BASE, key: bridge.key };
}

/**
 * Calls a shell command. Resolves with its JSON answer (an ArrayBuffer when
 * the shell answers raw bytes) or rejects with a CommandError.
 */
export async function invoke<T>(command: string, args: CommandArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const bridge = internals();
  if (!bridge) {
    throw new CommandError(command, 'The shell bridge is not available', null);
  }
  const { base, key } = route(bridge, options);
  const headers: Record<string, string> = { 'X-Qpdf-Key': key };
  let body: BodyInit;
  if (options.body !== undefined) {
    headers['Content-Type'] = 'application/octet-stream';
    headers['X-Qpdf-Args'] = encodeURIComponent(JSON.stringify(args));
    body = base === COMMAND_BASE && isBlob(options.body) ? await options.body.arrayBuffer() : (options.body as BodyInit);
  } else {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(args);
  }
  const init: RequestInit = { method: 'POST', headers, body };
  if (base !== COMMAND_BASE) {
    init.cache = 'no-store';
    init.credentials = 'omit';
  }
  if (options.signal) init.signal = options.signal;
  const response = await fetch(base + encodeURIComponent(command), init);

  if (response.status === 200) {
    const type = response.headers.get('Content-Type') ?? '';
    if (type.startsWith('application/octet-stream')) {
      if (options.answerParts) {
        await answerInParts(command, response, options.answerParts);
        return null as T;
      }
      return (await answerBytes(command, response)) as T;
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

/** Raw answers from this announced size on are copied from the stream as they come; smaller ones are read whole. */
export const STREAMED_ANSWER_BYTES = 1024 * 1024;

/**
 * The length a raw answer announced when it is large enough to be taken from
 * its stream, else null (read it whole: the body's stream is made only when
 * used, so small answers never touch it).
 */
function streamedLength(response: Response): number | null {
  const announced = Number(response.headers.get('Content-Length') ?? Number.NaN);
  return Number.isSafeInteger(announced) && announced >= STREAMED_ANSWER_BYTES && response.body ? announced : null;
}

/**
 * The chunks of an answer of announced length as they come. More bytes than
 * announced, fewer, or a stream that breaks off (the shell ends an answer
 * short when its source fails while it is sent, such as a body cut off by its
 * server) fail the command.
 */
async function* announcedChunks(command: string, response: Response, announced: number): AsyncGenerator<Uint8Array> {
  const fewer = () => new CommandError(command, `Command ${command} answered fewer bytes than it announced`, response.status);
  const reader = response.body!.getReader();
  let received = 0;
  for (;;) {
    let next: ReadableStreamReadResult<Uint8Array>;
    try {
      next = await reader.read();
    } catch {
      throw fewer();
    }
    if (next.done) break;
    received += next.value.byteLength;
    if (received > announced) {
      await reader.cancel().catch(() => undefined);
      throw new CommandError(command, `Command ${command} answered more bytes than it announced`, response.status);
    }
    yield next.value;
  }
  if (received !== announced) throw fewer();
}

/** Parts handed to `answerParts` hold at least this many bytes (but the last). */
export const ANSWER_PART_BYTES = 4 * 1024 * 1024;

/**
 * A raw answer handed over in parts as it comes, so that what the caller
 * makes of them (Blobs: a copy each, and a message to the network process)
 * goes on while the rest still arrives. One part is held back until the next
 * comes or the answer ends, so that the last is known as such.
 */
async function answerInParts(command: string, response: Response, take: (chunks: Uint8Array[], last: boolean) => void): Promise<void> {
  const announced = streamedLength(response);
  if (announced === null) {
    take([new Uint8Array(await response.arrayBuffer())], true);
    return;
  }
  const hand = (chunks: Uint8Array[], last: boolean) => {
    take(chunks, last);
    // Copied: freed now, or a large answer's chunks would all be held until the end.
    chunks.forEach(freeWholeView);
  };
  let held: Uint8Array[] | null = null;
  let group: Uint8Array[] = [];
  let grouped = 0;
  for await (const value of announcedChunks(command, response, announced)) {
    group.push(value);
    grouped += value.byteLength;
    if (grouped >= ANSWER_PART_BYTES) {
      if (held) hand(held, false);
      held = group;
      group = [];
      grouped = 0;
    }
  }
  if (group.length > 0) {
    if (held) hand(held, false);
    held = group;
  }
  hand(held ?? [], true);
}

/**
 * A raw answer's bytes. With its length announced, the stream is copied into
 * one buffer of that length as it comes, so that a large answer is held once
 * (`arrayBuffer()` keeps the received data and the joined copy at once).
 */
async function answerBytes(command: string, response: Response): Promise<ArrayBuffer> {
  const announced = streamedLength(response);
  if (announced === null) return response.arrayBuffer();
  const whole = new Uint8Array(announced);
  let offset = 0;
  for await (const value of announcedChunks(command, response, announced)) {
    whole.set(value, offset);
    offset += value.byteLength;
    freeWholeView(value);
  }
  return whole.buffer;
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
