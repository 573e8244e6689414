// Quick checks of a file: page count and encryption without drawing
// anything, and whether the bytes can be a PDF at all.

import type { PDFWorkerManager } from './pdfWorkerManager.ts';
import { isDocumentEncrypted, type PdfDocument } from './pdfLibrary.ts';
import { getHighLoadParams, isHighLoadMode, type HighLoadParams } from './thumbnailService.ts';

export interface QuickAnalysis {
  pageCount: number;
  isEncrypted: boolean;
  isCorrupted: boolean;
}

const PDF_SIGNATURE = '%PDF-';

export class FileAnalyzerService {
  constructor(private readonly pool: PDFWorkerManager) {}

  async quickPDFAnalysis(file: Blob): Promise<QuickAnalysis> {
    let document: PdfDocument | null = null;
    try {
      document = await this.pool.createDocument(file, { stopAtErrors: false, verbosity: 0 });
      return { pageCount: document.numPages, isEncrypted: await isDocumentEncrypted(document), isCorrupted: false };
    } catch (error) {
      const message = (error instanceof Error ? error.message : String(error)).toLowerCase();
      if (message.includes('password') || message.includes('encrypted')) {
        return { pageCount: 0, isEncrypted: true, isCorrupted: false };
      }
      return { pageCount: 0, isEncrypted: false, isCorrupted: true };
    } finally {
      if (document) await this.pool.destroyDocument(document);
    }
  }

  /** A PDF by type or name whose first bytes are the PDF signature. */
  async isValidPDF(file: File): Promise<boolean> {
    if (file.type !== 'application/pdf' && !file.name.toLowerCase().endsWith('.pdf')) return false;
    try {
      const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
      return String.fromCharCode(...head).startsWith(PDF_SIGNATURE);
    } catch {
      return false;
    }
  }

  isHighLoadMode(bytes: number, pages: number): boolean {
    return isHighLoadMode(bytes, pages);
  }

  getHighLoadParams(): HighLoadParams {
    return getHighLoadParams();
  }
}
