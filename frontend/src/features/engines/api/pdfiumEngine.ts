// The viewer's PDFium engine: the engine layer's worker variant, loading the
// engine file from the web UI's own assets, with no font fallback (its
// default fetches fonts from outside).

import type { PdfEngine } from '@embedpdf/models';
// The engine file also goes to /assets/, where the engine's own loader looks
// when it is not told where the file is.
import pdfiumAssetWasmUrl from '@embedpdf/pdfium/pdfium.wasm?url';
import { pdfiumWasmUrl } from './engineAssets.ts';

export type PdfiumEngine = PdfEngine<Blob>;

export const PDFIUM_ASSET_WASM_URL: string = pdfiumAssetWasmUrl;

/** Creates an engine in its own worker; `wasmUrl` defaults to the viewer's engine file. */
export async function loadPdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): Promise<PdfiumEngine> {
  const { createPdfiumEngine } = await import('@embedpdf/engines/pdfium-worker-engine');
  return createPdfiumEngine(wasmUrl, { fontFallback: null });
}

/** Closes every document of the engine, then destroys it; failures end in the destroy. */
export function disposePdfiumEngine(engine: PdfiumEngine): void {
  const destroy = () => {
    try {
      engine.destroy?.();
    } catch (error) {
      console.warn('[PdfiumEngine] Failed to destroy the engine:', error);
    }
  };
  try {
    engine.closeAllDocuments().wait(destroy, destroy);
  } catch {
    destroy();
  }
}
