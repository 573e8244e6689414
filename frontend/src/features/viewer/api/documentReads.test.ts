import { describe, expect, it, vi } from 'vitest';
import { readDocumentPart, type DocumentReads } from './documentReads.ts';

/** A worker double: records what it is sent, answers when told. */
class FakeWorker {
  static started: FakeWorker[] = [];
  sent: unknown[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<DocumentReads>) => void) | null = null;
  onerror: ((event: { preventDefault(): void }) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  constructor() {
    FakeWorker.started.push(this);
  }
  postMessage(message: unknown) {
    this.sent.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(reads: DocumentReads, warnings: string[][] = []) {
    this.onmessage?.({ data: { ...reads, warnings } } as unknown as MessageEvent<DocumentReads>);
  }
  fail() {
    this.onerror?.({ preventDefault() {} });
  }
}

const start = () => new FakeWorker() as unknown as Worker;
// Two arrays: which reader got which is told by identity.
const READS: DocumentReads = { fields: [], scales: [] };
const never = () => Promise.reject(new Error('read on the page'));

describe('the whole-document reads', () => {
  it('share one worker among the readers of a file while it reads, which ends once it has answered', async () => {
    FakeWorker.started = [];
    const file = new Blob(['%PDF-']);
    const fields = readDocumentPart(file, 'fields', never, start);
    const scales = readDocumentPart(file, 'scales', never, start);
    await Promise.resolve();
    expect(FakeWorker.started).toHaveLength(1);
    const [worker] = FakeWorker.started;
    expect(worker!.sent).toEqual([file]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    worker!.answer(READS, [['[FormFill] Local: the document is encrypted; its form is not read']]);
    expect(await fields).toBe(READS.fields);
    expect(await scales).toBe(READS.scales);
    expect(worker!.terminated).toBe(true);
    // The worker's warnings are logged by the page, once for both readers.
    expect(warn.mock.calls).toEqual([['[FormFill] Local: the document is encrypted; its form is not read']]);
    warn.mockRestore();
    // Read anew afterwards: no answer outlives its readers.
    const again = readDocumentPart(file, 'fields', never, start);
    await Promise.resolve();
    expect(FakeWorker.started).toHaveLength(2);
    FakeWorker.started[1]!.answer(READS);
    await again;
  });

  it('read on the page when no worker can, or the worker fails', async () => {
    FakeWorker.started = [];
    const file = new Blob(['%PDF-']);
    const here = async () => [] as DocumentReads['fields'];
    expect(await readDocumentPart(file, 'fields', here, null)).toEqual([]);
    const throwing = () => {
      throw new Error('no workers here');
    };
    expect(await readDocumentPart(file, 'fields', here, throwing)).toEqual([]);
    const failing = readDocumentPart(file, 'fields', here, start);
    await Promise.resolve();
    FakeWorker.started[0]!.fail();
    expect(await failing).toEqual([]);
    expect(FakeWorker.started[0]!.terminated).toBe(true);
  });
});
