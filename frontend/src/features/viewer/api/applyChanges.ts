// Turning the viewer's edits into a new version of the shown workbench file.
// Plain TypeScript over injected parts, so every path is tested without the
// framework: the redaction commit is awaited (not a blind delay), any failure
// leaves the workbench file as it was and is reported to the caller, and a
// preview file is never put in a workbench file's place.

import type { QuarterTurns } from './bridgeTypes.ts';
import type { ViewerRedactionTracker } from './viewerRegistry.ts';

export const VIEWER_TOOL_ID = 'multiTool';

/** The page and rotation shown before a reload, and the version to select after it. */
export interface RememberedPlace {
  page: number | null;
  rotation: QuarterTurns;
  newFileId: string | null;
}

export interface ApplyDeps {
  /** The shown file (null when nothing is shown). */
  shownFile: { name?: string } | null;
  isPreview: boolean;
  workbenchFileCount: number;
  currentFileId: string | null;
  /** The current page (0 when unknown) and view rotation. */
  currentPage(): number;
  rotation(): QuarterTurns;
  redaction: ViewerRedactionTracker | null;
  redactionsApplied(): boolean;
  setRedactionsApplied(applied: boolean): void;
  /** The shown document with all committed edits. */
  exportPdf(): Promise<ArrayBuffer | null>;
  /**
   * Makes a version of `parentId` from `file` made by `toolId` and puts it in
   * the parent's place; resolves the new version's id. Throws "Parent stub not
   * found" when the parent's record is gone.
   */
  putVersionInPlace(parentId: string, file: File, toolId: string): Promise<string>;
  remember(place: RememberedPlace): void;
  clearUnsaved(): void;
}

function pdfFile(bytes: ArrayBuffer | Blob, name: string | undefined): File {
  return new File([bytes], name || 'document.pdf', { type: 'application/pdf' });
}

/**
 * Applies the viewer's changes; true once the new version is in place, false
 * when there was nothing to apply. A failure is thrown to the caller with
 * the workbench file unchanged.
 */
export async function applyViewerChanges(deps: ApplyDeps): Promise<boolean> {
  if (!deps.shownFile || deps.workbenchFileCount === 0 || deps.isPreview) return false;
  const page = deps.currentPage();
  const place: RememberedPlace = { page: page > 0 ? page : null, rotation: deps.rotation(), newFileId: null };
  const pending = deps.redaction?.getPendingCount() ?? 0;
  if (pending > 0 || deps.redactionsApplied()) deps.setRedactionsApplied(true);
  if (pending > 0 && deps.redaction) {
    console.log('[Viewer] Committing pending redactions before export');
    const committed = await deps.redaction.commitAllPending();
    if (!committed) throw new Error('Failed to commit pending redactions');
  }
  const bytes = await deps.exportPdf();
  if (!bytes) throw new Error('Failed to export PDF');
  const file = pdfFile(bytes, deps.shownFile.name);
  if (!deps.currentFileId) throw new Error('Current file ID not found');
  const newFileId = await deps.putVersionInPlace(deps.currentFileId, file, VIEWER_TOOL_ID);
  deps.remember({ ...place, newFileId });
  deps.clearUnsaved();
  deps.setRedactionsApplied(false);
  return true;
}

export interface DiscardDeps {
  isPreview: boolean;
  currentFileId: string | null;
  shownFile: { name?: string } | null;
  redactionsApplied(): boolean;
  setRedactionsApplied(applied: boolean): void;
  exportPdf(): Promise<ArrayBuffer | null>;
  putVersionInPlace(parentId: string, file: File, toolId: string): Promise<string>;
}

/**
 * The guard's discard: pending marks are dropped, but redactions already
 * applied to the shown document are kept as a version (they cannot be undone
 * in the document any more). True when such a version was made.
 */
export async function discardKeepingAppliedRedactions(deps: DiscardDeps): Promise<boolean> {
  if (deps.isPreview || !deps.redactionsApplied() || !deps.currentFileId || !deps.shownFile) return false;
  console.log('[Viewer] Discarding pending marks but saving applied redactions');
  try {
    const bytes = await deps.exportPdf();
    if (!bytes) throw new Error('Failed to export PDF');
    await deps.putVersionInPlace(deps.currentFileId, pdfFile(bytes, deps.shownFile.name), VIEWER_TOOL_ID);
    deps.setRedactionsApplied(false);
    console.log('[Viewer] Applied redactions saved, pending marks discarded');
    return true;
  } catch (error) {
    console.error('Failed to save applied redactions:', error);
    return false;
  }
}

/** A filled PDF must at least start like one. */
export async function looksLikePdf(blob: Blob): Promise<boolean> {
  const head = new Uint8Array(await blob.slice(0, 5).arrayBuffer());
  return new TextDecoder('latin1').decode(head) === '%PDF-';
}
