// Temporary stand-in for the PDF engines: page metadata read with pdf-lib and
// a plain placeholder picture. The real engines replace this module whole.

import { PDFDocument } from 'pdf-lib';

export interface PageDimensions {
  width: number;
  height: number;
}

export interface ThumbnailWithMetadata {
  thumbnail: string;
  pageCount: number;
  pageRotations: number[];
  pageDimensions: PageDimensions[];
  isEncrypted?: boolean;
}

export interface PdfDocumentLike {
  numPages: number;
  destroy(): Promise<void>;
}

const MIB = 1024 * 1024;

function placeholder(label: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="150"><rect x="8" y="8" width="104" height="134" rx="8" fill="#FF6B6B20" stroke="#FF6B6B40"/><text x="60" y="95" font-size="11" text-anchor="middle" fill="#FF6B6B">${label}</text></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

function isPdf(file: File): boolean {
  return file.type === 'application/pdf' || file.name.toLowerCase().endsWith('.pdf');
}

async function load(file: Blob): Promise<PDFDocument> {
  return PDFDocument.load(new Uint8Array(await file.arrayBuffer()), { ignoreEncryption: true, updateMetadata: false });
}

export function calculateScaleFromFileSize(bytes: number): number {
  if (bytes < 10 * MIB) return 1;
  if (bytes < 50 * MIB) return 0.8;
  if (bytes < 200 * MIB) return 0.6;
  if (bytes < 500 * MIB) return 0.4;
  return 0.3;
}

export async function generateThumbnailForFile(file: File): Promise<string> {
  return placeholder(isPdf(file) ? 'PDF' : (file.name.split('.').pop() ?? 'FILE').toUpperCase());
}

export async function generateThumbnailWithMetadata(file: File, _applyRotation = true): Promise<ThumbnailWithMetadata> {
  if (!isPdf(file)) return { thumbnail: await generateThumbnailForFile(file), pageCount: 0, pageRotations: [], pageDimensions: [] };
  try {
    const doc = await load(file);
    if (doc.isEncrypted) return { thumbnail: placeholder('🔒 PDF'), pageCount: 1, pageRotations: [0], pageDimensions: [], isEncrypted: true };
    const pages = doc.getPages();
    return {
      thumbnail: placeholder('PDF'),
      pageCount: pages.length,
      pageRotations: pages.map((page) => page.getRotation().angle),
      pageDimensions: pages.map((page) => page.getSize()),
    };
  } catch {
    return { thumbnail: placeholder('PDF'), pageCount: 1, pageRotations: [], pageDimensions: [] };
  }
}

export class PDFWorkerManager {
  private live = 0;
  async createDocument(_data: unknown): Promise<PdfDocumentLike> {
    this.live += 1;
    return { numPages: 1, destroy: async () => {} };
  }
  async destroyDocument(_doc: PdfDocumentLike): Promise<void> {
    this.live = Math.max(0, this.live - 1);
  }
  destroyAllDocuments(): void {
    this.live = 0;
  }
  getWorkerStats() {
    return { active: this.live, max: 10, total: this.live };
  }
  setMaxWorkers(_n: number): void {}
}

export const pdfWorkerManager = new PDFWorkerManager();

export const thumbnailService = {
  async generateThumbnails() {
    return [];
  },
};

export function useThumbnailGeneration() {
  return { requestThumbnail: async () => null };
}

export function usePdfiumEngine() {
  return { engine: null, isLoading: false, error: null };
}

export const FileAnalyzer = {
  async quickPDFAnalysis(file: Blob): Promise<{ pageCount: number; isEncrypted: boolean; isCorrupted: boolean }> {
    try {
      const doc = await load(file);
      if (doc.isEncrypted) return { pageCount: 0, isEncrypted: true, isCorrupted: false };
      return { pageCount: doc.getPageCount(), isEncrypted: false, isCorrupted: false };
    } catch {
      return { pageCount: 0, isEncrypted: false, isCorrupted: true };
    }
  },
  async isValidPDF(file: File): Promise<boolean> {
    if (!isPdf(file)) return false;
    try {
      const head = new TextDecoder().decode(await file.slice(0, 8).arrayBuffer());
      return head.startsWith('%PDF-');
    } catch {
      return false;
    }
  },
  isHighLoadMode(bytes: number, pages: number): boolean {
    return bytes >= 100 * MIB || pages >= 300;
  },
  getHighLoadParams() {
    return { scale: 0.15, quality: 0.6, batchSize: 1, documentCacheSize: 3 };
  },
};
