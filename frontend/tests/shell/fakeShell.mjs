// The shell's side of the command bridge, as the tests fake it. One bridge
// call is {command, headers, body} in and {status, contentType, body} out, in
// the shell's wire format:
//
// - every call carries the launch key in "x-qpdf-key"; without it, 403;
// - the arguments are the JSON body, or, for a raw body (any other content
//   type than JSON or plain text), the URL-encoded JSON of "x-qpdf-args";
//   arguments that are not JSON fail with 400;
// - an answer is 200 with JSON, or with "application/octet-stream" bytes; a
//   failing command answers 400 with its message as plain text.
//
// The HTTP facility ("plugin:http|…") is modelled on top, with the sending
// itself left to the caller: the unit tests answer from a function, the
// browser tests make real HTTP requests. Used by the web UI's unit tests
// (src/test/fakeBridge.ts) and by its browser tests (tests/browser/).

const JSON_TYPES = new Set(['application/json', 'text/plain']);
const NOT_OWN_PAGE = "calls are accepted from the program's own pages only";
const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** Thrown by a command handler to fail the command with this message. */
export class CommandFailure extends Error {}

function isBytes(value) {
  return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

function toBytes(value) {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return new Uint8Array(value);
}

function mediaType(contentType) {
  return (contentType ?? '').split(';')[0].trim().toLowerCase();
}

export class FakeShell {
  /** `key`: the launch key every call must carry. */
  constructor({ key }) {
    this.key = key;
    /** Every call that reached a command, in order: {command, args, bytes, at}. */
    this.calls = [];
    this.handlers = new Map();
    this.refused = new Set();
  }

  /** `handler(args, call)` answers the command; what it throws fails the command. */
  handle(command, handler) {
    this.handlers.set(command, handler);
  }

  /** The command answers 403, as a call from outside the program's pages does. */
  refuse(command) {
    this.refused.add(command);
  }

  callsOf(command) {
    return this.calls.filter((call) => call.command === command);
  }

  /**
   * Answers one bridge call. `headers` has lower-case names; `body` is the
   * request body's bytes.
   */
  async answer({ command, headers, body }) {
    const text = (status, message) => ({ status, contentType: 'text/plain; charset=utf-8', body: encoder.encode(message) });
    if (headers['x-qpdf-key'] !== this.key || this.refused.has(command)) return text(403, NOT_OWN_PAGE);
    const raw = !(headers['content-type'] === undefined || JSON_TYPES.has(mediaType(headers['content-type'])));
    let args;
    try {
      const argsText = raw ? decodeURIComponent(headers['x-qpdf-args'] ?? '') : decoder.decode(body);
      args = argsText === '' ? {} : JSON.parse(argsText);
    } catch {
      return text(400, 'the arguments are not JSON');
    }
    const call = { command, args, bytes: raw ? toBytes(body) : null, at: Date.now() };
    this.calls.push(call);
    const handler = this.handlers.get(command);
    if (!handler) return text(400, `Command ${command} not found`);
    try {
      const result = await handler(args, call);
      if (isBytes(result)) return { status: 200, contentType: 'application/octet-stream', body: toBytes(result) };
      return { status: 200, contentType: 'application/json', body: encoder.encode(JSON.stringify(result ?? null)) };
    } catch (error) {
      return text(400, error instanceof Error ? error.message : String(error));
    }
  }

  /**
   * Serves the HTTP facility's commands. `send(exchange, signal)` carries out
   * one request and resolves to {status, statusText, headers (pairs or an
   * object), body (bytes)}; what it throws fails the send as a transport
   * failure, and `signal` fires when the page cancels the request. Answers the
   * list of exchanges: {method, url, headers, body, connectTimeout, sentAt,
   * answeredAt, status, answer (the body as text)}.
   */
  http(send, { chunkSize = 64 * 1024 } = {}) {
    const exchanges = [];
    const open = new Map();
    const bodies = new Map();
    let nextRid = 100;

    this.handle('plugin:http|fetch', ({ clientConfig }, call) => {
      const exchange = {
        method: clientConfig.method,
        url: clientConfig.url,
        headers: Object.fromEntries(clientConfig.headers ?? []),
        body: call.bytes ?? Uint8Array.from(clientConfig.data ?? []),
        connectTimeout: clientConfig.connectTimeout ?? null,
        sentAt: null,
        answeredAt: null,
        status: null,
        answer: null,
      };
      exchanges.push(exchange);
      const rid = nextRid++;
      open.set(rid, { exchange, controller: new AbortController() });
      return rid;
    });
    this.handle('plugin:http|fetch_send', async ({ rid }) => {
      const request = open.get(rid);
      if (!request) throw new CommandFailure('unknown request id');
      const { exchange, controller } = request;
      exchange.sentAt = Date.now();
      let answer;
      try {
        answer = await send(exchange, controller.signal);
      } catch (error) {
        if (controller.signal.aborted) throw new CommandFailure('Request cancelled');
        throw error;
      } finally {
        open.delete(rid);
      }
      if (controller.signal.aborted) throw new CommandFailure('Request cancelled');
      const data = toBytes(answer.body ?? new Uint8Array(0));
      exchange.status = answer.status;
      exchange.answer = decoder.decode(data);
      exchange.answeredAt = Date.now();
      const bodyRid = nextRid++;
      bodies.set(bodyRid, { data, offset: 0 });
      const headers = Array.isArray(answer.headers) ? answer.headers : Object.entries(answer.headers ?? {});
      return { status: answer.status, statusText: answer.statusText ?? '', url: exchange.url, headers, rid: bodyRid };
    });
    // The next chunk of the body and one flag byte, 1 once the body has ended.
    this.handle('plugin:http|fetch_read_body', ({ rid }) => {
      const body = bodies.get(rid);
      if (!body) throw new CommandFailure('unknown body id');
      const chunk = body.data.subarray(body.offset, body.offset + chunkSize);
      body.offset += chunk.length;
      const ended = body.offset >= body.data.length;
      if (ended) bodies.delete(rid);
      const out = new Uint8Array(chunk.length + 1);
      out.set(chunk);
      out[chunk.length] = ended ? 1 : 0;
      return out;
    });
    this.handle('plugin:http|fetch_cancel', ({ rid }) => {
      open.get(rid)?.controller.abort();
      open.delete(rid);
      return null;
    });
    this.handle('plugin:http|fetch_cancel_body', ({ rid }) => {
      bodies.delete(rid);
      return null;
    });
    return exchanges;
  }
}
