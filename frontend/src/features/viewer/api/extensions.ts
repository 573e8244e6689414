// How the viewer's nested layers (annotations and redaction, form filling,
// the ruler) plug into it. Each contributes one `ViewerExtension`, listed in
// components/viewerExtensions.ts; the viewer mounts its parts in fixed
// places. Their framework access happens inside `DocumentHost` and
// `pageLayers` (both render inside the framework instance); their effect on
// the apply routine and the keys goes through the registry's history,
// redaction-tracker and redaction-control slots.

import type { ComponentType, ReactNode } from 'react';
import type { QuarterTurns } from './bridgeTypes.ts';

/** The page layers, bottom to top, between the selection layer and the link layer. */
export type ViewerPageLayerSlot = 'formFields' | 'annotations' | 'redaction';

export const PAGE_LAYER_SLOTS: readonly ViewerPageLayerSlot[] = ['formFields', 'annotations', 'redaction'];

export interface ViewerPageLayerProps {
  /** The framework's document id. */
  documentId: string;
  pageIndex: number;
  /** The document's zoom (1 = 72 pixels per inch). */
  scale: number;
  /** The view rotation in quarter turns. */
  rotation: QuarterTurns;
  /** The page box as drawn, in pixels, before the view rotation. */
  width: number;
  height: number;
  /** The page's own size in PDF points. */
  pageWidth: number;
  pageHeight: number;
}

export interface ViewerPageLayer {
  slot: ViewerPageLayerSlot;
  Component: ComponentType<ViewerPageLayerProps>;
}

export interface ViewerDocumentHostProps {
  documentId: string;
}

export interface ViewerExtension {
  id: string;
  /** Wraps the whole viewer view (inside the ViewerProvider), e.g. a FormFillProvider. */
  Provider?: ComponentType<{ children: ReactNode }>;
  /**
   * Mounted once inside the framework instance while its document is open:
   * bridges that need the framework's hooks (annotation, history, redaction).
   */
  DocumentHost?: ComponentType<ViewerDocumentHostProps>;
  /** Drawn in every page box at its slot. */
  pageLayers?: readonly ViewerPageLayer[];
  /** Drawn over the page area, outside the framework instance (ruler, form bar, placement preview). */
  Overlay?: ComponentType;
}

/**
 * The redaction layer's controls as the viewer's rail and apply routine use
 * them; registered by the redaction bridge while it is mounted.
 */
export interface ViewerRedactionState {
  pendingCount: number;
  /** Redaction mode is on (the redact tool's interaction). */
  isRedacting: boolean;
  /** A redaction interaction (marquee, text) is active. */
  activeType: string | null;
}

export interface ViewerRedactionControl {
  getState(): ViewerRedactionState;
  subscribe(listener: () => void): () => void;
  /** Manual redaction with the default settings, redaction mode on, the redact interaction activated. */
  enterManualRedaction(): void;
  /** Redaction mode off, no active redaction type. */
  leaveRedaction(): void;
}
