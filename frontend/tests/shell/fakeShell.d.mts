// Types of fakeShell.mjs for the unit tests.

export class CommandFailure extends Error {}

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  /** The raw body of a bytes call. */
  bytes: Uint8Array | null;
  at: number;
}

export type CommandHandler = (args: Record<string, unknown>, call: RecordedCall) => unknown;

export interface BridgeCall {
  command: string;
  /** Lower-case names. */
  headers: Record<string, string>;
  body: Uint8Array;
}

export interface BridgeAnswer {
  status: number;
  contentType: string;
  body: Uint8Array;
}

export interface HttpExchange {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: Uint8Array;
  connectTimeout: number | null;
  sentAt: number | null;
  answeredAt: number | null;
  status: number | null;
  /** The answer's body as text, once it came. */
  answer: string | null;
}

export interface SentAnswer {
  status: number;
  statusText?: string;
  headers?: [string, string][] | Record<string, string>;
  body?: Uint8Array | ArrayBuffer;
}

export type HttpSender = (exchange: HttpExchange, signal: AbortSignal) => SentAnswer | Promise<SentAnswer>;

export class FakeShell {
  constructor(options: { key: string });
  readonly key: string;
  readonly calls: RecordedCall[];
  handle(command: string, handler: CommandHandler): void;
  refuse(command: string): void;
  callsOf(command: string): RecordedCall[];
  answer(call: BridgeCall): Promise<BridgeAnswer>;
  http(send: HttpSender, options?: { chunkSize?: number }): HttpExchange[];
}
