// The slice of the PDF rendering library that the web UI uses. The real
// library (pdfjsLibrary.ts) and the unit tests' fake both provide it, so the
// document pool, the thumbnails and the quick checks never name the library.

export interface PdfViewport {
  width: number;
  height: number;
}

export interface PdfRenderTask {
  promise: Promise<void>;
}

export interface PdfPage {
  /** The page's own rotation in degrees (0, 90, 180 or 270). */
  readonly rotate: number;
  getViewport(params: { scale: number; rotation?: number }): PdfViewport;
  render(params: { canvasContext: CanvasRenderingContext2D; canvas: HTMLCanvasElement; viewport: PdfViewport }): PdfRenderTask;
  cleanup(): unknown;
}

export interface PdfDocumentInfo {
  info?: { EncryptFilterName?: string | null } | object;
}

export interface PdfDocument {
  readonly numPages: number;
  getPage(pageNumber: number): Promise<PdfPage>;
  getMetadata(): Promise<PdfDocumentInfo>;
  destroy(): Promise<void>;
}

/** Options of a load; the pool fills in its defaults. */
export interface PdfLoadOptions {
  disableAutoFetch?: boolean;
  disableStream?: boolean;
  stopAtErrors?: boolean;
  verbosity?: number;
  password?: string;
  /** Size of the parts a document read in ranges is fetched in. */
  rangeChunkSize?: number;
}

/**
 * A file the library reads a part at a time: its length, its first bytes,
 * and any other range on demand (`end` exclusive).
 */
export interface PdfRangeSource {
  length: number;
  initialData: Uint8Array;
  read(begin: number, end: number): Promise<Uint8Array>;
}

/** What the library is asked to load: bytes, an address, or a file read in ranges, with options. */
export interface PdfSource extends PdfLoadOptions {
  data?: Uint8Array;
  url?: string;
  range?: PdfRangeSource;
}

export interface PdfLoadingTask {
  promise: Promise<PdfDocument>;
  destroy(): Promise<void>;
}

export interface PdfLibrary {
  getDocument(source: PdfSource): PdfLoadingTask;
  /** Lets go of whatever the library keeps ready between documents (idle workers). */
  releaseIdle?(): void;
}

/** True for the library's error for a document that needs a password. */
export function isPasswordError(error: unknown): boolean {
  return error instanceof Error && error.name === 'PasswordException';
}

/** True for the library's error for data that is no PDF structure it can read. */
export function isInvalidPdfError(error: unknown): boolean {
  return error instanceof Error && error.name === 'InvalidPDFException';
}

/** Whether a loaded document is encrypted (owner-password-only ones included). */
export async function isDocumentEncrypted(document: PdfDocument): Promise<boolean> {
  const { info } = await document.getMetadata();
  const filter = info && 'EncryptFilterName' in info ? info.EncryptFilterName : null;
  return typeof filter === 'string' && filter !== '';
}
