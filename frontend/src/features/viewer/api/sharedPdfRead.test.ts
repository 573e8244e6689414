import { PDFDocument } from 'pdf-lib';
import { describe, expect, it, vi } from 'vitest';
import { readPdfForReading } from './sharedPdfRead.ts';

describe('the shared pdf-lib read', () => {
  it('parses a file once for the readers that ask while it is read, and anew afterwards; a failed read fails them all and is tried again', async () => {
    const made = await PDFDocument.create();
    made.addPage([100, 200]);
    const file = new Blob([new Uint8Array(await made.save())], { type: 'application/pdf' });
    const reads = vi.spyOn(file, 'arrayBuffer');
    const [first, second] = await Promise.all([readPdfForReading(file), readPdfForReading(file)]);
    expect(first).toBe(second);
    expect(first.getPageCount()).toBe(1);
    expect(reads).toHaveBeenCalledTimes(1);
    const later = await readPdfForReading(file);
    expect(later).not.toBe(first);
    expect(reads).toHaveBeenCalledTimes(2);

    const broken = new Blob(['not a pdf']);
    const brokenReads = vi.spyOn(broken, 'arrayBuffer');
    const results = await Promise.allSettled([readPdfForReading(broken), readPdfForReading(broken)]);
    expect(results.map((result) => result.status)).toEqual(['rejected', 'rejected']);
    await expect(readPdfForReading(broken)).rejects.toThrow();
    expect(brokenReads).toHaveBeenCalledTimes(2);
  });
});
