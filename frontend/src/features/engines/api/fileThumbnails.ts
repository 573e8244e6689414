// File thumbnails and page metadata. Every path ends in a picture: a page
// drawn by the rendering library, the file's own image, or a placeholder.

import { BLOB_INITIAL_BYTES, type PDFWorkerManager } from './pdfWorkerManager.ts';
import { isInvalidPdfError, isPasswordError, type PdfDocument, type PdfLoadOptions, type PdfPage } from './pdfLibrary.ts';
import { createEncryptedPdfThumbnail, createPlaceholderThumbnail } from './placeholders.ts';
import { calculateScaleFromFileSize, canvasSize, clampScale } from './renderScale.ts';

const MIB = 1024 * 1024;
/** Files this large get no page drawn for a plain thumbnail, and only page 1's metadata. */
export const LARGE_FILE_BYTES = 100 * MIB;

/** Only what is asked for is read: no fetching of the rest in the background. */
const LOAD: PdfLoadOptions = { disableAutoFetch: true, disableStream: true };

export interface PageDimensions {
  width: number;
  height: number;
}

export interface ThumbnailWithMetadata {
  thumbnail: string;
  pageCount: number;
  pageRotations?: number[];
  pageDimensions?: PageDimensions[];
  isEncrypted?: true;
}

export function isPdfFile(file: Blob): boolean {
  return file.type.startsWith('application/pdf');
}

/** Draws `page` at `scale` (clamped to what a canvas can hold) and encodes it. */
export async function drawPage(
  page: PdfPage,
  scale: number,
  { rotation, type = 'image/png', quality }: { rotation?: number; type?: string; quality?: number } = {},
): Promise<string> {
  const base = page.getViewport({ scale: 1, rotation: rotation ?? page.rotate });
  const viewport = page.getViewport({ scale: clampScale(base.width, base.height, scale), rotation: rotation ?? page.rotate });
  const canvas = document.createElement('canvas');
  try {
    const size = canvasSize(viewport);
    canvas.width = size.width;
    canvas.height = size.height;
    const canvasContext = canvas.getContext('2d');
    if (!canvasContext) throw new Error('Could not get canvas context');
    await page.render({ canvasContext, canvas, viewport }).promise;
    return canvas.toDataURL(type, quality);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsDataURL(file);
  });
}

export class FileThumbnails {
  constructor(private readonly pool: PDFWorkerManager) {}

  /** A picture of the file: page 1 of a PDF, the image itself, or a placeholder. */
  async generateThumbnailForFile(file: File): Promise<string> {
    if (file.size >= LARGE_FILE_BYTES) return createPlaceholderThumbnail(file);
    if (file.type.startsWith('image/')) return readAsDataUrl(file);
    if (!isPdfFile(file)) return createPlaceholderThumbnail(file);

    const scale = calculateScaleFromFileSize(file.size);
    try {
      return await this.drawFirstPage(file, scale);
    } catch (error) {
      if (isPasswordError(error)) return createEncryptedPdfThumbnail(file);
      if (!isInvalidPdfError(error)) {
        console.warn(`PDF processing failed for ${file.name} - using placeholder:`, error);
        return createPlaceholderThumbnail(file);
      }
    }
    console.warn(`PDF structure issue for ${file.name} - trying with full file`);
    try {
      return await this.drawFirstPage(await file.arrayBuffer(), scale);
    } catch {
      console.warn(`Full file PDF processing also failed for ${file.name} - using placeholder`);
      return createPlaceholderThumbnail(file);
    }
  }

  /** Page 1's picture with the page count, rotations and sizes of the pages. */
  async generateThumbnailWithMetadata(file: File, applyRotation = true): Promise<ThumbnailWithMetadata> {
    if (!isPdfFile(file)) return { thumbnail: await this.generateThumbnailForFile(file), pageCount: 0 };

    let document: PdfDocument | null = null;
    try {
      const everyPage = file.size < LARGE_FILE_BYTES;
      document = await this.openForMetadata(file, everyPage);
      const first = await document.getPage(1);
      const pageCount = document.numPages;
      // Page 1 is drawn while the worker reads the other pages.
      const [thumbnail, rest] = await Promise.all([
        drawPage(first, calculateScaleFromFileSize(file.size), { rotation: applyRotation ? first.rotate : 0 }),
        everyPage ? pagesFrom(document, 2, pageCount) : [],
      ]);
      const pages = [first, ...rest];
      return {
        thumbnail,
        pageCount,
        pageRotations: pages.map((page) => page.rotate || 0),
        pageDimensions: pages.map((page) => {
          const { width, height } = page.getViewport({ scale: 1, rotation: 0 });
          return { width, height };
        }),
      };
    } catch (error) {
      if (isPasswordError(error)) {
        return { thumbnail: createEncryptedPdfThumbnail(file), pageCount: 1, isEncrypted: true };
      }
      console.warn(`PDF processing failed for ${file.name} - using placeholder:`, error);
      return { thumbnail: createPlaceholderThumbnail(file), pageCount: 1 };
    } finally {
      if (document) await this.pool.destroyDocument(document);
    }
  }

  /**
   * The file read whole when every page is wanted (each page's objects lie
   * anywhere in it), else in ranges when large; when a read in ranges finds
   * no PDF structure the library can read, once more from the whole file.
   */
  private async openForMetadata(file: File, everyPage: boolean): Promise<PdfDocument> {
    try {
      return await this.pool.createDocument(file, { ...LOAD, readWhole: everyPage });
    } catch (error) {
      if (everyPage || file.size <= BLOB_INITIAL_BYTES || !isInvalidPdfError(error)) throw error;
    }
    console.warn(`PDF structure issue for ${file.name} - reading the full file for its pages`);
    return this.pool.createDocument(await file.arrayBuffer(), LOAD);
  }

  private async drawFirstPage(bytes: Blob | ArrayBuffer, scale: number): Promise<string> {
    const document = await this.pool.createDocument(bytes, LOAD);
    try {
      return await drawPage(await document.getPage(1), scale);
    } finally {
      await this.pool.destroyDocument(document);
    }
  }
}

/** Pages `from`..`to`, all asked for at once: the worker answers them one after the other without waiting for us. */
function pagesFrom(document: PdfDocument, from: number, to: number): Promise<PdfPage[]> {
  return Promise.all(Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => document.getPage(from + i)));
}
