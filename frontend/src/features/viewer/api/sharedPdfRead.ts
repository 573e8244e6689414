// The viewer's readers that need the whole document in pdf-lib (the form
// fields, the measure scales) ask for it together once a file's first page
// is shown: they share one read of it (in the worker of documentReads.ts, or
// on the page where no worker runs) instead of each parsing the file. Only
// readers share it; a fill loads its own copy.

import { PDFDocument } from 'pdf-lib';
import { sharedWhileReading } from './sharedWhileReading.ts';

/** How the viewer's pdf-lib loads read a file: encrypted ones too, broken objects skipped, nothing stamped. */
export const PDF_LIB_LOAD_OPTIONS = { ignoreEncryption: true, throwOnInvalidObject: false, updateMetadata: false } as const;

/**
 * The file parsed by pdf-lib, shared with every caller that asks for the same
 * file while it is being read (afterwards a caller reads it anew, so that no
 * parsed document outlives its readers). Callers must not change it.
 */
export const readPdfForReading: (file: Blob) => Promise<PDFDocument> = sharedWhileReading((file) =>
  file.arrayBuffer().then((bytes) => PDFDocument.load(new Uint8Array(bytes), PDF_LIB_LOAD_OPTIONS)),
);
