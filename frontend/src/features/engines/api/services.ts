// The engines' services, created once when the web UI loads.

import { FileAnalyzerService } from './fileAnalyzer.ts';
import { FileThumbnails, type ThumbnailWithMetadata } from './fileThumbnails.ts';
import { PDFWorkerManager } from './pdfWorkerManager.ts';
import { loadPdfjs } from './pdfjsLibrary.ts';
import { ThumbnailRequestQueue } from './thumbnailRequestQueue.ts';
import { ThumbnailService } from './thumbnailService.ts';

export const pdfWorkerManager = new PDFWorkerManager(loadPdfjs);
export const thumbnailService = new ThumbnailService(pdfWorkerManager);
export const thumbnailRequestQueue = new ThumbnailRequestQueue(thumbnailService);
export const FileAnalyzer = new FileAnalyzerService(pdfWorkerManager);

const fileThumbnails = new FileThumbnails(pdfWorkerManager);

export function generateThumbnailForFile(file: File): Promise<string> {
  return fileThumbnails.generateThumbnailForFile(file);
}

export function generateThumbnailWithMetadata(file: File, applyRotation = true): Promise<ThumbnailWithMetadata> {
  return fileThumbnails.generateThumbnailWithMetadata(file, applyRotation);
}
