import { useEffect, useState } from 'react';
import { disposePdfiumEngine, loadPdfiumEngine, type PdfiumEngine } from '../api/pdfiumEngine.ts';
import { pdfiumWasmUrl } from '../api/engineAssets.ts';

// An engine started ahead of the first document that needs one: its worker
// and the engine file's compilation take longer than reading the document.
let prepared: { wasmUrl: string; engine: Promise<PdfiumEngine> } | null = null;
// Document hosts holding an engine: while one does, no engine is started ahead
// (a host and the viewer's context may mount together, the host's effect first).
let hostsWithEngine = 0;

/** Starts an engine for the next document host to take, unless one is waiting already or a host holds one. */
export function preparePdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): void {
  if (hostsWithEngine > 0) return;
  if (prepared?.wasmUrl === wasmUrl) return;
  releasePreparedPdfiumEngine();
  const entry = { wasmUrl, engine: loadPdfiumEngine(wasmUrl) };
  prepared = entry;
  entry.engine.catch(() => {
    if (prepared === entry) prepared = null;
  });
}

/** Destroys the engine started ahead if no host took it. */
export function releasePreparedPdfiumEngine(): void {
  const entry = prepared;
  prepared = null;
  entry?.engine.then(disposePdfiumEngine, () => undefined);
}

function takePdfiumEngine(wasmUrl: string): Promise<PdfiumEngine> {
  const entry = prepared;
  if (entry?.wasmUrl !== wasmUrl) return loadPdfiumEngine(wasmUrl);
  prepared = null;
  return entry.engine;
}

export interface PdfiumEngineState {
  engine: PdfiumEngine | null;
  isLoading: boolean;
  error: Error | null;
}

/**
 * The PDFium engine of one document host: the one started ahead if there is
 * one, else created on mount; its documents closed and the engine destroyed
 * on unmount, also when the engine arrives only after the host is gone.
 */
export function usePdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): PdfiumEngineState {
  const [state, setState] = useState<PdfiumEngineState>({ engine: null, isLoading: true, error: null });

  useEffect(() => {
    let current = true;
    let engine: PdfiumEngine | null = null;
    hostsWithEngine += 1;
    setState({ engine: null, isLoading: true, error: null });
    takePdfiumEngine(wasmUrl).then(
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
      hostsWithEngine -= 1;
      if (engine) disposePdfiumEngine(engine);
    };
  }, [wasmUrl]);

  return state;
}
