// The size of a file's page, read through the engines' document pool.

import { pdfWorkerManager } from '../../../engines/index.ts';

export interface PageDimensions {
  width: number;
  height: number;
}

/** A page's size in points at scale 1 (its own rotation applied), or null when the file cannot be read. */
export async function readPageSize(file: File, pageNumber = 1): Promise<PageDimensions | null> {
  try {
    const document = await pdfWorkerManager.createDocument(await file.arrayBuffer(), { disableAutoFetch: true, disableStream: true });
    try {
      const page = await document.getPage(Math.min(Math.max(1, pageNumber), document.numPages));
      const viewport = page.getViewport({ scale: 1 });
      page.cleanup();
      return { width: viewport.width, height: viewport.height };
    } finally {
      await pdfWorkerManager.destroyDocument(document);
    }
  } catch (error) {
    console.warn('[Tools] Could not read the page size:', error instanceof Error ? error.message : String(error));
    return null;
  }
}
