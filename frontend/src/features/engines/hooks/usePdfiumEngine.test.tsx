import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PdfiumEngine } from '../api/pdfiumEngine.ts';
import { openOnPreparedEngine, preparedEngineOpens, preparePdfiumEngine, releasePreparedPdfiumEngine, usePdfiumEngine } from './usePdfiumEngine.ts';

const loads: Array<{ wasmUrl: string; resolve: (engine: PdfiumEngine) => void; reject: (error: unknown) => void }> = [];

vi.mock('../api/pdfiumEngine.ts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../api/pdfiumEngine.ts')>()),
  loadPdfiumEngine: (wasmUrl: string) =>
    new Promise<PdfiumEngine>((resolve, reject) => loads.push({ wasmUrl, resolve, reject })),
}));

/** An engine that records the order of its closing calls. */
function fakeEngine(calls: string[]): PdfiumEngine {
  return {
    closeAllDocuments: () => ({
      wait: (done: () => void) => {
        calls.push('closeAllDocuments');
        done();
      },
    }),
    destroy: () => calls.push('destroy'),
  } as unknown as PdfiumEngine;
}

describe('usePdfiumEngine', () => {
  afterEach(() => {
    loads.length = 0;
  });

  it('loads the engine file from the web UI itself and closes the documents before destroying the engine', async () => {
    const calls: string[] = [];
    const { result, unmount } = renderHook(() => usePdfiumEngine());
    expect(result.current).toEqual({ engine: null, isLoading: true, error: null });
    expect(loads[0]?.wasmUrl).toBe(`${window.location.origin}/pdfium/pdfium.wasm`);

    const engine = fakeEngine(calls);
    await act(async () => loads[0]?.resolve(engine));
    expect(result.current).toEqual({ engine, isLoading: false, error: null });
    unmount();
    expect(calls).toEqual(['closeAllDocuments', 'destroy']);
  });

  it('destroys an engine that arrives after its host is gone', async () => {
    const calls: string[] = [];
    const { unmount } = renderHook(() => usePdfiumEngine('app://localhost/pdfium/pdfium.wasm'));
    unmount();
    await act(async () => loads[0]?.resolve(fakeEngine(calls)));
    expect(calls).toEqual(['closeAllDocuments', 'destroy']);
  });

  it('takes the engine started ahead, once; one nobody took is destroyed when released', async () => {
    const calls: string[] = [];
    preparePdfiumEngine();
    preparePdfiumEngine();
    expect(loads).toHaveLength(1);
    const ahead = fakeEngine(calls);
    await act(async () => loads[0]?.resolve(ahead));

    const first = renderHook(() => usePdfiumEngine());
    await act(async () => undefined);
    expect(loads).toHaveLength(1);
    expect(first.result.current.engine).toBe(ahead);
    const second = renderHook(() => usePdfiumEngine());
    expect(loads).toHaveLength(2);
    first.unmount();
    second.unmount();

    preparePdfiumEngine('app://localhost/pdfium/pdfium.wasm');
    const unused: string[] = [];
    await act(async () => loads[2]?.resolve(fakeEngine(unused)));
    releasePreparedPdfiumEngine();
    await act(async () => undefined);
    expect(unused).toEqual(['closeAllDocuments', 'destroy']);
    // A host for another engine file does not take it.
    renderHook(() => usePdfiumEngine()).unmount();
    expect(loads).toHaveLength(4);
  });

  it('starts no engine ahead while a host holds one (the host and the context mounting together)', async () => {
    const host = renderHook(() => usePdfiumEngine());
    expect(loads).toHaveLength(1);
    preparePdfiumEngine();
    expect(loads).toHaveLength(1);
    host.unmount();
    preparePdfiumEngine();
    expect(loads).toHaveLength(2);
    releasePreparedPdfiumEngine();
  });

  it('reports a failed load', async () => {
    const { result } = renderHook(() => usePdfiumEngine());
    await act(async () => loads[0]?.reject(new Error('no engine file')));
    expect(result.current).toEqual({ engine: null, isLoading: false, error: new Error('no engine file') });
  });

  it('opens a file on the engine started ahead, once, and hands the opening to the host that takes the engine', async () => {
    cleanup(); // no host holds an engine
    const file = new Blob(['%PDF-']);
    const bytes = new ArrayBuffer(8);
    expect(openOnPreparedEngine(file, bytes)).toBe(false);
    preparePdfiumEngine();
    expect(openOnPreparedEngine(file, bytes)).toBe(true);
    expect(openOnPreparedEngine(new Blob(['other']), new ArrayBuffer(4))).toBe(false);
    expect(preparedEngineOpens(file)).toBe(true);
    expect(preparedEngineOpens(new Blob(['%PDF-']))).toBe(false);

    const opened: Array<{ id: string; content: ArrayBuffer }> = [];
    const engine = {
      ...fakeEngine([]),
      openDocumentBuffer: (document: { id: string; content: ArrayBuffer }) => (opened.push(document), { opening: document.id }),
    } as unknown as PdfiumEngine;
    await act(async () => loads[0]?.resolve(engine));
    expect(opened).toHaveLength(1);
    expect(opened[0]?.content).toBe(bytes);

    const { result, unmount } = renderHook(() => usePdfiumEngine());
    await act(async () => undefined);
    expect(result.current.engine).toBe(engine);
    expect(result.current.early).toMatchObject({ blob: file, id: opened[0]?.id, content: bytes });
    expect(preparedEngineOpens(file)).toBe(false);
    // The framework's own request for that document gets the opening.
    expect(engine.openDocumentBuffer({ id: opened[0]!.id, content: bytes }, {})).toEqual({ opening: opened[0]?.id });
    expect(opened).toHaveLength(1);
    unmount();
  });
});
