import { useEffect, useState } from 'react';
import { disposePdfiumEngine, loadPdfiumEngine, openDocumentAhead, type PdfiumEngine } from '../api/pdfiumEngine.ts';
import { pdfiumWasmUrl } from '../api/engineAssets.ts';
import { holdForFirstPage } from '../api/firstPageGate.ts';

/** A document the engine started ahead began opening before any host took it. */
export interface EarlyDocument {
  /** The file whose bytes are being opened. */
  blob: Blob;
  /** The engine's id for the document. */
  id: string;
  /** The bytes handed to the engine (emptied once they reach its worker). */
  content: ArrayBuffer;
  /** Says the document was shown, or will not be (releases the work held back for it). */
  shown: () => void;
}

// An engine started ahead of the first document that needs one: its worker
// and the engine file's compilation take longer than reading the document.
let prepared: { wasmUrl: string; engine: Promise<PdfiumEngine>; early: EarlyDocument | null } | null = null;
let earlyCount = 0;
// Document hosts holding an engine: while one does, no engine is started ahead
// (a host and the viewer's context may mount together, the host's effect first).
let hostsWithEngine = 0;

/** Starts an engine for the next document host to take, unless one is waiting already or a host holds one. */
export function preparePdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): void {
  if (hostsWithEngine > 0) return;
  if (prepared?.wasmUrl === wasmUrl) return;
  releasePreparedPdfiumEngine();
  const entry = { wasmUrl, engine: loadPdfiumEngine(wasmUrl), early: null };
  prepared = entry;
  entry.engine.catch(() => {
    if (prepared === entry) prepared = null;
  });
}

/** Destroys the engine started ahead if no host took it. */
export function releasePreparedPdfiumEngine(): void {
  const entry = prepared;
  prepared = null;
  entry?.early?.shown();
  entry?.engine.then(disposePdfiumEngine, () => undefined);
}

/**
 * Starts opening `bytes` (the contents of `blob`, which the caller hands
 * over) in the engine started ahead, when there is one without a document:
 * the host that takes that engine for `blob` takes the opening with it. The
 * document opens while the file is still being taken in, and other readings
 * of files wait until it is shown (see afterFirstPage). False when there is
 * no such engine (the caller keeps the bytes).
 */
export function openOnPreparedEngine(blob: Blob, bytes: ArrayBuffer): boolean {
  const entry = prepared;
  if (!entry || entry.early) return false;
  earlyCount += 1;
  const early: EarlyDocument = { blob, id: `early-document-${earlyCount}`, content: bytes, shown: holdForFirstPage() };
  entry.early = early;
  entry.engine.then(
    (engine) => openDocumentAhead(engine, { id: early.id, content: early.content }, { normalizeRotation: true }),
    () => undefined,
  );
  return true;
}

/** Whether the engine a host would take now is already opening `blob`. */
export function preparedEngineOpens(blob: Blob, wasmUrl: string = pdfiumWasmUrl()): boolean {
  return hostsWithEngine === 0 && prepared?.wasmUrl === wasmUrl && prepared.early?.blob === blob;
}

function takePdfiumEngine(wasmUrl: string): { engine: Promise<PdfiumEngine>; early: EarlyDocument | null } {
  const entry = prepared;
  if (entry?.wasmUrl !== wasmUrl) return { engine: loadPdfiumEngine(wasmUrl), early: null };
  prepared = null;
  return entry;
}

export interface PdfiumEngineState {
  engine: PdfiumEngine | null;
  isLoading: boolean;
  error: Error | null;
  /** The document the engine was already opening when this host took it. */
  early?: EarlyDocument;
}

/**
 * The PDFium engine of one document host: the one started ahead if there is
 * one (with the document it was already opening, if any), else created on
 * mount; its documents closed and the engine destroyed on unmount, also when
 * the engine arrives only after the host is gone.
 */
export function usePdfiumEngine(wasmUrl: string = pdfiumWasmUrl()): PdfiumEngineState {
  const [state, setState] = useState<PdfiumEngineState>({ engine: null, isLoading: true, error: null });

  useEffect(() => {
    let current = true;
    let engine: PdfiumEngine | null = null;
    hostsWithEngine += 1;
    setState({ engine: null, isLoading: true, error: null });
    const taken = takePdfiumEngine(wasmUrl);
    taken.engine.then(
      (created) => {
        if (!current) {
          disposePdfiumEngine(created);
          return;
        }
        engine = created;
        setState({ engine: created, isLoading: false, error: null, ...(taken.early && { early: taken.early }) });
      },
      (error: unknown) => {
        if (current) setState({ engine: null, isLoading: false, error: error instanceof Error ? error : new Error(String(error)) });
      },
    );
    return () => {
      current = false;
      hostsWithEngine -= 1;
      taken.early?.shown();
      if (engine) disposePdfiumEngine(engine);
    };
  }, [wasmUrl]);

  return state;
}
