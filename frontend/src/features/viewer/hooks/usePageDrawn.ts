import { useTilingCapability } from '@embedpdf/plugin-tiling/react';
import { useEffect, useState } from 'react';

/**
 * Whether one of the page's tiles has been drawn since it mounted (and stays
 * so). The engine does one thing at a time: a layer that asks it about the
 * page (the selection's text geometry, the links) waits for this, so that a
 * page scrolled or jumped to gets its picture first, and a page that is never
 * shown is never read for them.
 */
export function usePageDrawn(documentId: string, pageIndex: number): boolean {
  const { provides: tiling } = useTilingCapability();
  const [drawn, setDrawn] = useState<{ documentId: string; pageIndex: number } | null>(null);
  const isDrawn = drawn?.documentId === documentId && drawn.pageIndex === pageIndex;
  useEffect(() => {
    if (!tiling || isDrawn) return;
    let unsubscribe: (() => void) | null = null;
    let done = false;
    unsubscribe = tiling.onTileRendering((event) => {
      if (done || event.documentId !== documentId) return;
      if (!(event.tiles[pageIndex] ?? []).some((tile) => tile.status === 'ready')) return;
      done = true;
      setDrawn({ documentId, pageIndex });
      unsubscribe?.();
    });
    if (done) unsubscribe();
    return () => unsubscribe?.();
  }, [tiling, documentId, pageIndex, isDrawn]);
  return isDrawn;
}
