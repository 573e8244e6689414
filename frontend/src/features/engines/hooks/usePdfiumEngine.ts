import { useEffect, useState } from 'react';
import { disposePdfiumEngine, loadPdfiumEngine, type PdfiumEngine } from '../api/pdfiumEngine.ts';
import { pdfiumWasmUrl } from '../api/engineAssets.ts';

export interface PdfiumEngineState {
  engine: PdfiumEngine | null;
  isLoading: boolean;
  error: Error | null;
}

/**
 * The PDFium engine of one document host: created on mount, its documents
 * closed and the engine destroyed on unmount, also when the engine arrives
 * only after the host is gone.
 */
export function usePdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): PdfiumEngineState {
  const [state, setState] = useState<PdfiumEngineState>({ engine: null, isLoading: true, error: null });

  useEffect(() => {
    let current = true;
    let engine: PdfiumEngine | null = null;
    setState({ engine: null, isLoading: true, error: null });
    loadPdfiumEngine(wasmUrl).then(
      (created) => {
        if (!current) {
          disposePdfiumEngine(created);
          return;
        }
        engine = created;
        setState({ engine: created, isLoading: false, error: null });
      },
      (error: unknown) => {
        if (current) setState({ engine: null, isLoading: false, error: error instanceof Error ? error : new Error(String(error)) });
      },
    );
    return () => {
      current = false;
      if (engine) disposePdfiumEngine(engine);
    };
  }, [wasmUrl]);

  return state;
}
