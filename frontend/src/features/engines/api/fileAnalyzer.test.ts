import { describe, expect, it } from 'vitest';
import { FileAnalyzerService } from './fileAnalyzer.ts';
import { PDFWorkerManager } from './pdfWorkerManager.ts';
import { FakePdfLibrary, FakeVisibility, fakePdfFile } from './testing/fakePdfLibrary.ts';

const MIB = 1024 * 1024;

function setup() {
  const library = new FakePdfLibrary();
  return { library, analyzer: new FileAnalyzerService(new PDFWorkerManager(async () => library, new FakeVisibility())) };
}

describe('FileAnalyzer', () => {
  it.each<[string, File, boolean]>([
    ['a PDF', new File(['%PDF-1.7\n'], 'a.pdf', { type: 'application/pdf' }), true],
    ['an untyped file named .PDF', new File(['%PDF-2.0'], 'SCAN.PDF'), true],
    ['a PDF type with any name', new File(['%PDF-1.4'], 'download', { type: 'application/pdf' }), true],
    ['a .pdf that is HTML', new File(['<html>'], 'page.pdf', { type: 'application/pdf' }), false],
    ['an empty .pdf', new File([], 'empty.pdf'), false],
    ['PDF bytes named .txt', new File(['%PDF-1.7'], 'a.txt', { type: 'text/plain' }), false],
    ['a signature not at the start', new File([' %PDF-1.7'], 'a.pdf'), false],
  ])('isValidPDF: %s', async (_case, file, valid) => {
    expect(await setup().analyzer.isValidPDF(file)).toBe(valid);
  });

  it('answers no when the file cannot be read', async () => {
    const file = new File(['%PDF-1.7'], 'a.pdf');
    file.slice = () => {
      throw new Error('gone');
    };
    expect(await setup().analyzer.isValidPDF(file)).toBe(false);
  });

  it.each<[string, File, object]>([
    ['an ordinary PDF', fakePdfFile({ pages: [{}, {}, {}] }), { pageCount: 3, isEncrypted: false, isCorrupted: false }],
    ['an owner-password PDF', fakePdfFile({ pages: [{}], encrypted: true }), { pageCount: 1, isEncrypted: true, isCorrupted: false }],
    ['a user-password PDF', fakePdfFile({ pages: [{}], password: true }), { pageCount: 0, isEncrypted: true, isCorrupted: false }],
    ['a broken PDF', new File(['%PDF-1.7 nothing'], 'x.pdf'), { pageCount: 0, isEncrypted: false, isCorrupted: true }],
  ])('quickPDFAnalysis: %s', async (_case, file, expected) => {
    const { library, analyzer } = setup();
    expect(await analyzer.quickPDFAnalysis(file)).toEqual(expected);
    expect(library.liveDocuments).toHaveLength(0);
    expect(library.sources[0]).toMatchObject({ stopAtErrors: false, verbosity: 0 });
  });

  it('tells high load by size or page count', () => {
    const { analyzer } = setup();
    expect([
      analyzer.isHighLoadMode(100 * MIB - 1, 299),
      analyzer.isHighLoadMode(100 * MIB, 1),
      analyzer.isHighLoadMode(1, 300),
    ]).toEqual([false, true, true]);
    expect(analyzer.getHighLoadParams()).toEqual({ scale: 0.15, quality: 0.6, batchSize: 1, pdfCacheSize: 3 });
  });
});
