import { createContext, useContext } from 'react';

/** The document the viewer view shows, for its layers and overlays. */
export interface ViewerShownDocument {
  /** The shown file (a workbench file or the preview file), or null. */
  file: File | null;
  /** The workbench file id; null for a preview file. */
  fileId: string | null;
  /** The file identity text ("quorvane-<id>", "file-…", "blob-…", "no-file"). */
  identity: string;
  isPreview: boolean;
  /** The framework's document id while its document is open. */
  documentId: string | null;
  /**
   * Whether the viewer has drawn the shown file's first picture, or shows
   * something else in its place (a card, an error, nothing to show). Reads
   * of the whole document that its first page does not need wait for it.
   */
  settled: boolean;
  /** The viewer's root element (its first scrolling descendant is the page area). */
  viewerElement: HTMLElement | null;
  /**
   * Puts a filled PDF in the shown workbench file's place as a new version
   * (one at a time); resolves true once it is in place. Nothing happens with
   * a preview file.
   */
  applyFilledPdf(blob: Blob): Promise<boolean>;
}

export const ViewerDocumentContext = createContext<ViewerShownDocument | null>(null);

export function useViewerDocument(): ViewerShownDocument {
  const value = useContext(ViewerDocumentContext);
  if (!value) throw new Error('useViewerDocument must be used within the viewer');
  return value;
}
