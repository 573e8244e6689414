// The viewer: the workbench view "viewer", one PDF of the open files as a
// scrolling column of pages drawn by the viewer framework on PDFium, with
// search, navigation, zoom, rotation, spreads, thumbnails, bookmarks,
// attachments, links, selection and copy, print, and "Apply changes".
//
// For the workbench:
// - `ViewerProvider` lives as long as the workbench (above the tool panels
//   and the right rail); `useViewer()` reads it anywhere below.
// - `Viewer` is the view to mount for the workbench "viewer" (props
//   `ViewerProps`); it registers the viewer's rail buttons, keys, apply and
//   discard handlers and unsaved-changes check while mounted.
//
// For tool panels (outside the framework): `useViewer()` gives the getters
// (getScrollState, getZoomState, …, hasPermission), the action groups
// (scrollActions, zoomActions, panActions, selectionActions, spreadActions,
// rotationActions, searchActions, exportActions, bookmarkActions,
// attachmentActions, printActions), the immediate-update channels
// (registerImmediateZoomUpdate, … returning an unsubscribe) and
// `applyChanges()` (true once a new version is in place).
//
// For the nested layers (annotations/, forms/, ruler/ inside this folder):
// - add a `ViewerExtension` to components/viewerExtensions.ts: a Provider
//   around the view, a DocumentHost mounted inside the framework instance
//   (framework hooks work there), pageLayers drawn per page at their slot
//   ("formFields", "annotations", "redaction"), an Overlay over the page area;
// - `useViewerDocument()` (inside the view) gives the shown file, its id and
//   identity, the framework document id, the viewer element and
//   `applyFilledPdf(blob)`; the window event "formfill:apply" ({blob}) does
//   the same;
// - the registry (`useViewer().registry`) takes the history bridge
//   (registerHistoryBridge: Ctrl+Z/Y and the unsaved check), the redaction
//   tracker (registerRedactionTracker: apply commits pending marks first),
//   the redaction control (registerRedactionControl: the rail's redact switch
//   and pan button) and the redactions-applied flag (setRedactionsApplied).
//   Nested layers import these modules directly (not this index).

export { ViewerProvider, useViewer, useOptionalViewer, useBridgeValue, type ViewerContextValue, type ViewerProviderProps } from './context/ViewerContext.tsx';
export { useViewerDocument, type ViewerShownDocument } from './context/ViewerDocumentContext.tsx';
export { Viewer, type ViewerProps } from './components/Viewer.tsx';
export {
  ViewerRegistry,
  type ApplyChangesRoutine,
  type ViewerHistoryBridge,
  type ViewerRedactionTracker,
} from './api/viewerRegistry.ts';
export {
  BRIDGE_KEYS,
  type BridgeKey,
  type BridgeSlots,
  type DocumentPermissionsState,
  type QuarterTurns,
  type SpreadModeName,
  type ZoomRequestLevel,
} from './api/bridgeTypes.ts';
export { PermissionFlag, permissionGranted } from './api/permissions.ts';
export type {
  ViewerExtension,
  ViewerPageLayer,
  ViewerPageLayerProps,
  ViewerPageLayerSlot,
  ViewerDocumentHostProps,
  ViewerRedactionControl,
  ViewerRedactionState,
} from './api/extensions.ts';
export { fileIdentity, documentCacheKey, documentName, isViewablePdf } from './api/documentIdentity.ts';
