import { useDocumentState } from '@embedpdf/core/react';
import { startTransition, useState } from 'react';
import { PagePointerProvider } from '@embedpdf/plugin-interaction-manager/react';
import { Rotate } from '@embedpdf/plugin-rotate/react';
import type { PageLayout } from '@embedpdf/plugin-scroll/react';
import { SelectionLayer } from '@embedpdf/plugin-selection/react';
import type { QuarterTurns } from '../api/bridgeTypes.ts';
import { PAGE_LAYER_SLOTS, type ViewerExtension } from '../api/extensions.ts';
import { LinkLayer } from './LinkLayer.tsx';
import { SearchHighlights } from './SearchHighlights.tsx';
import { TileCanvasLayer } from './TileCanvasLayer.tsx';

interface PageViewProps {
  documentId: string;
  layout: PageLayout;
  extensions: readonly ViewerExtension[];
}

/**
 * One page: a box of its drawn size carrying the data attributes the ruler
 * and tools look for, and its layers bottom to top: tiles, search
 * highlights, text selection (words on double click, lines on a third
 * click), the nested layers (form fields, annotations, redaction), links.
 * The selection and the links read the page in the engine, which does one
 * thing at a time: they come with the page's first drawn tile, so that a page
 * scrolled or jumped to gets its picture first and a page never shown is
 * never read for them.
 */
export function PageView({ documentId, layout, extensions }: PageViewProps) {
  const documentState = useDocumentState(documentId);
  // The page (document and index) whose first tile has been drawn.
  const pageKey = `${documentId}:${layout.pageIndex}`;
  const [drawnPage, setDrawnPage] = useState<string | null>(null);
  const drawn = drawnPage === pageKey;
  const page = documentState?.document?.pages[layout.pageIndex];
  const scale = documentState?.scale ?? 1;
  const rotation = (((page?.rotation ?? 0) + (documentState?.rotation ?? 0)) % 4) as QuarterTurns;
  const width = (page?.size.width ?? 0) * scale;
  const height = (page?.size.height ?? 0) * scale;
  const layerProps = {
    documentId,
    pageIndex: layout.pageIndex,
    scale,
    rotation,
    width,
    height,
    pageWidth: page?.size.width ?? 0,
    pageHeight: page?.size.height ?? 0,
  };
  return (
    <div
      className="viewer-page"
      data-page-index={layout.pageIndex}
      data-page-width={layout.rotatedWidth}
      data-page-height={layout.rotatedHeight}
      draggable={false}
      onDragStart={(event) => event.preventDefault()}
      style={{
        position: 'absolute',
        inset: 0,
        userSelect: 'none',
        WebkitUserSelect: 'none',
        boxShadow: '0 2px 8px rgba(0, 0, 0, 0.15)',
        background: '#ffffff',
      }}
    >
      <Rotate documentId={documentId} pageIndex={layout.pageIndex}>
        <PagePointerProvider documentId={documentId} pageIndex={layout.pageIndex} style={{ width, height, position: 'relative' }}>
          <TileCanvasLayer
            documentId={documentId}
            pageIndex={layout.pageIndex}
            style={{ position: 'absolute', inset: 0 }}
            onDrawn={() => startTransition(() => setDrawnPage(pageKey))}
          />
          <SearchHighlights documentId={documentId} pageIndex={layout.pageIndex} scale={scale} />
          <div className="pdf-selection-layer" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
            {drawn && <SelectionLayer documentId={documentId} pageIndex={layout.pageIndex} background="var(--pdf-selection-bg)" />}
          </div>
          {PAGE_LAYER_SLOTS.flatMap((slot) =>
            extensions.flatMap((extension) =>
              (extension.pageLayers ?? [])
                .filter((layer) => layer.slot === slot)
                .map((layer, i) => <layer.Component key={`${extension.id}-${slot}-${i}`} {...layerProps} />),
            ),
          )}
          {drawn && <LinkLayer documentId={documentId} pageIndex={layout.pageIndex} scale={scale} pageHeight={height} />}
        </PagePointerProvider>
      </Rotate>
    </div>
  );
}
