// The PDF engines: the document pool every use of the rendering library goes
// through, file and page thumbnails, quick file checks, placeholders, and the
// viewer's PDFium engine.

export {
  PDFWorkerManager,
  PdfPoolTimeoutError,
  readBlobWhole,
  type DocumentData,
  type OpenOptions,
  type WorkerStats,
} from './api/pdfWorkerManager.ts';
export type { PdfDocument, PdfPage, PdfLibrary, PdfLoadOptions, PdfSource } from './api/pdfLibrary.ts';
export { isPasswordError, isInvalidPdfError } from './api/pdfLibrary.ts';
export {
  pdfWorkerManager,
  thumbnailService,
  FileAnalyzer,
  generateThumbnailForFile,
  generateThumbnailWithMetadata,
} from './api/services.ts';
export { calculateScaleFromFileSize, clampScale } from './api/renderScale.ts';
export type { ThumbnailWithMetadata, PageDimensions } from './api/fileThumbnails.ts';
export {
  ThumbnailService,
  isHighLoadMode,
  getHighLoadParams,
  type CacheStats,
  type HighLoadParams,
  type ThumbnailOptions,
  type ThumbnailProgress,
  type ThumbnailResult,
} from './api/thumbnailService.ts';
export type { FileAnalyzerService, QuickAnalysis } from './api/fileAnalyzer.ts';
export {
  createPlaceholderThumbnail,
  createEncryptedPdfThumbnail,
  placeholderPalette,
  formatFileSize,
  type PlaceholderFile,
  type PlaceholderPalette,
} from './api/placeholders.ts';
export { pdfiumWasmUrl } from './api/engineAssets.ts';
export { afterFirstPage, holdForFirstPage, showViewer, viewerMoved, whenViewerStill } from './api/firstPageGate.ts';
export {
  loadPdfiumEngine,
  dropOpenedAhead,
  openDocumentAhead,
  preloadPdfiumEngineFile,
  preloadPdfiumEngineModule,
  disposePdfiumEngine,
  keepDocumentBytes,
  readDocumentBytes,
  type PdfiumEngine,
} from './api/pdfiumEngine.ts';
export {
  usePdfiumEngine,
  openOnPreparedEngine,
  preparedEngineOpens,
  preparePdfiumEngine,
  type EarlyDocument,
  releasePreparedPdfiumEngine,
  type PdfiumEngineState,
} from './hooks/usePdfiumEngine.ts';
export { useThumbnailGeneration, type ThumbnailGeneration } from './hooks/useThumbnailGeneration.ts';
