// File thumbnails and page metadata. Every path ends in a picture: a page
// drawn by the rendering library, the file's own image, or a placeholder.

import type { PDFWorkerManager } from './pdfWorkerManager.ts';
import { isInvalidPdfError, isPasswordError, type PdfDocument, type PdfPage, type PdfSource } from './pdfLibrary.ts';
import { createEncryptedPdfThumbnail, createPlaceholderThumbnail } from './placeholders.ts';
import { calculateScaleFromFileSize, canvasSize, clampScale } from './renderScale.ts';

const MIB = 1024 * 1024;
/** Files this large get no page drawn for a plain thumbnail, and only page 1's metadata. */
export const LARGE_FILE_BYTES = 100 * MIB;
/** A plain thumbnail of a PDF first tries with this much of the file. */
export const THUMBNAIL_PREFIX_BYTES = 2 * MIB;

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

/**
 * The first 2 MiB of a file for the library: the whole of a smaller file, or
 * the start of a larger one, of which the library reads further ranges only
 * where it needs them (the page-1 objects and the cross-reference data at
 * the end), never the rest.
 */
async function firstBytesOf(file: Blob): Promise<ArrayBuffer | PdfSource> {
  const initial = await file.slice(0, Math.min(THUMBNAIL_PREFIX_BYTES, file.size)).arrayBuffer();
  if (file.size <= THUMBNAIL_PREFIX_BYTES) return initial;
  return {
    range: {
      length: file.size,
      initialData: new Uint8Array(initial),
      read: async (begin, end) => new Uint8Array(await file.slice(begin, end).arrayBuffer()),
    },
  };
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
      return await this.drawFirstPage(await firstBytesOf(file), scale);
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
      document = await this.pool.createDocument(await file.arrayBuffer(), {
        disableAutoFetch: true,
        disableStream: true,
      });
      const first = await document.getPage(1);
      const thumbnail = await drawPage(first, calculateScaleFromFileSize(file.size), {
        rotation: applyRotation ? first.rotate : 0,
      });
      const pageCount = document.numPages;
      const pages =
        file.size >= LARGE_FILE_BYTES ? [first] : [first, ...(await pagesFrom(document, 2, pageCount))];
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

  private async drawFirstPage(bytes: ArrayBuffer | PdfSource, scale: number): Promise<string> {
    const document = await this.pool.createDocument(bytes, { disableAutoFetch: true, disableStream: true });
    try {
      return await drawPage(await document.getPage(1), scale);
    } finally {
      await this.pool.destroyDocument(document);
    }
  }
}

/** Pages `from`..`to`, asked for in groups so that the worker's answers overlap. */
async function pagesFrom(document: PdfDocument, from: number, to: number): Promise<PdfPage[]> {
  const GROUP = 64;
  const pages: PdfPage[] = [];
  for (let start = from; start <= to; start += GROUP) {
    const end = Math.min(to, start + GROUP - 1);
    const numbers = Array.from({ length: end - start + 1 }, (_, i) => start + i);
    pages.push(...(await Promise.all(numbers.map((n) => document.getPage(n)))));
  }
  return pages;
}
