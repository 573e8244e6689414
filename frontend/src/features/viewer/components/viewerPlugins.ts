// The framework plugins of one shown document, registered in this order;
// settings not given are the framework's defaults.

import { createPluginRegistration, type PluginBatchRegistrations } from '@embedpdf/core';
import { AnnotationPluginPackage } from '@embedpdf/plugin-annotation/react';
import { AttachmentPluginPackage } from '@embedpdf/plugin-attachment/react';
import { BookmarkPluginPackage } from '@embedpdf/plugin-bookmark/react';
import { DocumentManagerPluginPackage } from '@embedpdf/plugin-document-manager/react';
import { ExportPluginPackage } from '@embedpdf/plugin-export/react';
import { HistoryPluginPackage } from '@embedpdf/plugin-history/react';
import { InteractionManagerPluginPackage } from '@embedpdf/plugin-interaction-manager/react';
import { PanPluginPackage } from '@embedpdf/plugin-pan/react';
import { PrintPluginPackage } from '@embedpdf/plugin-print/react';
import { RedactionPluginPackage } from '@embedpdf/plugin-redaction/react';
import { RenderPluginPackage } from '@embedpdf/plugin-render/react';
import { RotatePluginPackage } from '@embedpdf/plugin-rotate/react';
import { ScrollPluginPackage } from '@embedpdf/plugin-scroll/react';
import { SearchPluginPackage } from '@embedpdf/plugin-search/react';
import { SelectionPluginPackage } from '@embedpdf/plugin-selection/react';
import { SpreadMode, SpreadPluginPackage } from '@embedpdf/plugin-spread/react';
import { ThumbnailPluginPackage } from '@embedpdf/plugin-thumbnail/react';
import { TilingPluginPackage } from '@embedpdf/plugin-tiling/react';
import { ViewportPluginPackage } from '@embedpdf/plugin-viewport/react';
import { ZoomMode, ZoomPluginPackage } from '@embedpdf/plugin-zoom/react';
import { MAX_ZOOM, MIN_ZOOM, ZOOM_RANGES } from '../api/zoomRules.ts';

export const ANNOTATION_AUTHOR = 'Digital Signature';
export const TILE_SIZE = 768;

export interface ViewerPluginOptions {
  /** The document's bytes: moved to the engine's worker when it opens them. */
  buffer: ArrayBuffer;
  name: string;
  /** The framework's id for the document (the one the engine may already be opening it under). */
  documentId: string;
  /** Draw annotations into the page image (annotations visible, editing off). */
  drawAnnotations: boolean;
}

function rootFontSize(): number {
  if (typeof window === 'undefined' || typeof document === 'undefined') return 16;
  const size = parseFloat(window.getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

export function viewerPlugins({ buffer, name, documentId, drawAnnotations }: ViewerPluginOptions): PluginBatchRegistrations {
  return [
    createPluginRegistration(DocumentManagerPluginPackage, { initialDocuments: [{ buffer, name, documentId }] }),
    createPluginRegistration(ViewportPluginPackage, { viewportGap: 3.5 * rootFontSize() }),
    createPluginRegistration(ScrollPluginPackage),
    createPluginRegistration(RenderPluginPackage, { withForms: false, withAnnotations: drawAnnotations }),
    createPluginRegistration(InteractionManagerPluginPackage),
    createPluginRegistration(SelectionPluginPackage),
    createPluginRegistration(HistoryPluginPackage),
    createPluginRegistration(AnnotationPluginPackage, {
      annotationAuthor: ANNOTATION_AUTHOR,
      autoCommit: true,
      deactivateToolAfterCreate: false,
      selectAfterCreate: true,
    }),
    createPluginRegistration(RedactionPluginPackage, { useAnnotationMode: true, drawBlackBoxes: false }),
    createPluginRegistration(PanPluginPackage, { defaultMode: 'mobile' }),
    createPluginRegistration(ZoomPluginPackage, {
      defaultZoomLevel: ZoomMode.FitWidth,
      minZoom: MIN_ZOOM,
      maxZoom: MAX_ZOOM,
      zoomRanges: ZOOM_RANGES.map((range) => ({ ...range })),
    }),
    createPluginRegistration(TilingPluginPackage, { tileSize: TILE_SIZE, overlapPx: 5, extraRings: 1 }),
    createPluginRegistration(SpreadPluginPackage, { defaultSpreadMode: SpreadMode.None }),
    createPluginRegistration(SearchPluginPackage),
    createPluginRegistration(ThumbnailPluginPackage),
    createPluginRegistration(BookmarkPluginPackage),
    createPluginRegistration(AttachmentPluginPackage),
    createPluginRegistration(RotatePluginPackage),
    createPluginRegistration(ExportPluginPackage, { defaultFileName: name }),
    createPluginRegistration(PrintPluginPackage),
  ];
}
