// The viewer's readers of the whole document in pdf-lib (the form fields, the
// measure scales) read it in a worker of their own: parsing a large file
// there leaves the page's thread to the pages, and the worker's memory goes
// back at once when it ends. Readers asking for the same file while it is
// being read share one worker. Where no worker can run (tests, a worker that
// fails to start), the page reads the file itself.

import type { FormField } from '../forms/index.ts';
import type { PageMeasureScales } from '../ruler/index.ts';
import { sharedWhileReading } from './sharedWhileReading.ts';

/** What the viewer's readers take from a whole document. */
export interface DocumentReads {
  fields: FormField[];
  scales: PageMeasureScales[] | null;
}

/** The worker's answer: the reads, and the warnings its readers gave (logged here, once). */
export interface WorkerAnswer extends DocumentReads {
  warnings: string[][];
}

type StartWorker = () => Worker;

const startReadWorker: StartWorker = () => new Worker(new URL('./documentRead.worker.ts', import.meta.url), { type: 'module' });

/** The worker's answer for `file`, or null when the worker could not read it. */
function readInWorker(file: Blob, start: StartWorker): Promise<DocumentReads | null> {
  return new Promise<DocumentReads | null>((resolve) => {
    let worker: Worker;
    try {
      worker = start();
    } catch {
      resolve(null);
      return;
    }
    const end = (answer: DocumentReads | null) => {
      worker.terminate();
      resolve(answer);
    };
    worker.onmessage = ({ data }: MessageEvent<WorkerAnswer>) => {
      for (const warning of data.warnings ?? []) console.warn(...warning);
      end({ fields: data.fields, scales: data.scales });
    };
    worker.onerror = (event) => {
      event.preventDefault();
      end(null);
    };
    worker.onmessageerror = () => end(null);
    worker.postMessage(file);
  });
}

const sharedReadInWorker = sharedWhileReading(readInWorker);

/**
 * One part of what the viewer reads from the whole of `file`, read in a
 * worker; `here` reads that part on the page when no worker can.
 */
export async function readDocumentPart<P extends keyof DocumentReads>(
  file: Blob,
  part: P,
  here: (file: Blob) => Promise<DocumentReads[P]>,
  start: StartWorker | null = typeof Worker === 'undefined' ? null : startReadWorker,
): Promise<DocumentReads[P]> {
  const read = start ? await sharedReadInWorker(file, start) : null;
  return read ? read[part] : here(file);
}
