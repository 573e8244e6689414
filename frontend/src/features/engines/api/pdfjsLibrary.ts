// The real rendering library: its legacy build (the one WebKit runs), loaded
// on first use, with its worker script and data files from the web UI's own
// assets and no evaluation of strings as code.
//
// Starting a worker costs more than most documents take to open, so a worker
// whose document ended normally, or was refused by the worker itself (a
// password, no PDF structure), is kept for the next one (at most two wait
// idle); after any other failure the worker is ended with its document.

import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import { isInvalidPdfError, isPasswordError, type PdfDocument, type PdfLibrary, type PdfRangeSource } from './pdfLibrary.ts';
import { pdfjsAssetUrls } from './engineAssets.ts';

export const PDFJS_WORKER_URL = workerUrl;
const MAX_IDLE_WORKERS = 2;

export async function loadPdfjs(): Promise<PdfLibrary> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  const assets = pdfjsAssetUrls();
  type Worker = InstanceType<typeof pdfjs.PDFWorker>;
  const idle: Worker[] = [];

  const takeWorker = (): Worker => {
    for (let worker = idle.pop(); worker; worker = idle.pop()) if (!worker.destroyed) return worker;
    return new pdfjs.PDFWorker();
  };
  const giveBack = (worker: Worker) => {
    if (worker.destroyed) return;
    if (idle.length < MAX_IDLE_WORKERS) idle.push(worker);
    else worker.destroy();
  };

  /** Feeds the library the ranges it asks for; a range that cannot be read ends the load. */
  const rangeTransport = (source: PdfRangeSource, onFailure: () => void) => {
    const transport = new pdfjs.PDFDataRangeTransport(source.length, source.initialData);
    transport.requestDataRange = (begin: number, end: number) => {
      source.read(begin, end).then(
        (chunk) => transport.onDataRange(begin, chunk),
        onFailure,
      );
    };
    return transport;
  };

  return {
    getDocument({ range, ...source }) {
      const worker = takeWorker();
      let settled = false;
      /** Keeps the worker for the next document, or ends it after a failure. */
      const release = (reuse: boolean) => {
        if (settled) return;
        settled = true;
        if (reuse) giveBack(worker);
        else worker.destroy();
      };
      const task = pdfjs.getDocument({
        ...assets,
        cMapPacked: true,
        ...source,
        ...(range ? { range: rangeTransport(range, () => void task.destroy().catch(() => {})) } : {}),
        worker,
        isEvalSupported: false,
      });
      let refusedByWorker = false;
      task.promise.catch((error: unknown) => {
        refusedByWorker = isPasswordError(error) || isInvalidPdfError(error);
      });
      const promise = task.promise.then((document) => {
        const destroy = document.destroy.bind(document);
        return Object.assign(document, {
          destroy: async () => {
            try {
              await destroy();
              release(true);
            } catch (error) {
              release(false);
              throw error;
            }
          },
        }) as PdfDocument;
      });
      return {
        promise,
        destroy: async () => {
          try {
            await task.destroy();
          } finally {
            release(refusedByWorker);
          }
        },
      };
    },
    releaseIdle() {
      for (const worker of idle.splice(0)) worker.destroy();
    },
  };
}
