// The viewer's annotation layer: the annotation tools and their presets, the
// menu of a selected annotation, in-place text editing, stamp images kept
// across undo, the Delete key, manual redaction marks, and the bridges
// through which tool panels drive it.
//
// For tool panels (annotate, sign, add text, add image, redact), inside
// `AnnotationLayerProvider` (mounted with the workbench):
// - `useAnnotationBridges()` gives `annotation` (AnnotationAPIBridge),
//   `signature` (SignatureAPIBridge), `history` (HistoryAPIBridge) and
//   `redaction`, each null while the viewer does not offer it;
// - `useSignaturePlacement()` and `useAnnotationLayer().store.signature`
//   hold the placement record (configuration, placement mode, preview,
//   stamp images by id); `useRedactionState()` and
//   `useAnnotationLayer().redactionActions` the manual redaction state.

import type { ViewerExtension } from '../api/extensions.ts';
import { AnnotationDocumentHost } from './components/AnnotationDocumentHost.tsx';
import { AnnotationPageLayer } from './components/AnnotationPageLayer.tsx';
import { PlacementPreview } from './components/PlacementPreview.tsx';
import { RedactionPageLayer } from './components/RedactionPageLayer.tsx';
import './annotations.css';

export {
  AnnotationLayerProvider,
  useAnnotationLayer,
  useAnnotationBridges,
  useSignaturePlacement,
  useRedactionState,
  type AnnotationLayerValue,
  type RedactionActions,
} from './context/AnnotationLayerContext.tsx';
export { AnnotationLayerStore, isSignatureConfigured } from './api/layerStore.ts';
export type {
  AnnotationAPIBridge,
  SignatureAPIBridge,
  HistoryAPIBridge,
  RedactionBridge,
  SignatureConfig,
  SignaturePreview,
  SignatureState,
  RedactionConfig,
  RedactionState,
} from './api/layerStore.ts';
export { ANNOTATION_TOOL_IDS, BASE_COLOURS, buildToolPreset, type AnnotationToolId, type AnnotationToolOptions, type AnnotationToolRequest } from './api/presets.ts';
export { renderTextSignature, textSignatureLayout, type TextSignatureImage } from './api/signatureImage.ts';

export const annotationExtension: ViewerExtension = {
  id: 'annotations',
  DocumentHost: AnnotationDocumentHost,
  pageLayers: [
    { slot: 'annotations', Component: AnnotationPageLayer },
    { slot: 'redaction', Component: RedactionPageLayer },
  ],
  Overlay: PlacementPreview,
};
