// The real rendering library: its legacy build (the one WebKit runs), loaded
// on first use, with its worker script and data files from the web UI's own
// assets and no evaluation of strings as code.

import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import type { PdfDocument, PdfLibrary } from './pdfLibrary.ts';
import { pdfjsAssetUrls } from './engineAssets.ts';

export const PDFJS_WORKER_URL = workerUrl;

export async function loadPdfjs(): Promise<PdfLibrary> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  const assets = pdfjsAssetUrls();
  return {
    getDocument(source) {
      const task = pdfjs.getDocument({ ...assets, cMapPacked: true, ...source, isEvalSupported: false });
      return { promise: task.promise as Promise<PdfDocument>, destroy: () => task.destroy() };
    },
  };
}
