// What each bridge publishes into the viewer context: its state (a plain
// snapshot) and its operations. Bridges are the only code that talks to the
// viewer framework; everything else in the web UI reads and calls these.

import type {
  PdfAttachmentObject,
  PdfBookmarkObject,
  SearchResult,
} from '@embedpdf/models';

export type SpreadModeName = 'none' | 'odd' | 'even';
/** Quarter turns clockwise: 0°, 90°, 180°, 270°. */
export type QuarterTurns = 0 | 1 | 2 | 3;
export type ScrollBehaviourName = 'smooth' | 'instant' | 'auto';
export type ZoomRequestLevel = number | 'fit-width' | 'fit-page' | 'automatic';
/** A point of the viewport in 0..1 of its width and height. */
export interface ZoomAnchor {
  vx: number;
  vy: number;
}

export interface ScrollBridge {
  state: { currentPage: number; totalPages: number };
  api: {
    scrollToPage(page: number, behavior?: ScrollBehaviourName): void;
    scrollToNextPage(): void;
    scrollToPreviousPage(): void;
  };
}

export interface ZoomBridge {
  state: { currentZoom: number; zoomPercent: number };
  api: {
    zoomIn(): void;
    zoomOut(): void;
    toggleMarqueeZoom(): void;
    requestZoom(level: ZoomRequestLevel, anchor?: ZoomAnchor): void;
  };
}

export interface PanBridge {
  state: { isPanning: boolean };
  api: { enablePan(): void; disablePan(): void; togglePan(): void };
}

export interface FormattedSelectionPart {
  pageIndex: number;
  rect: { origin: { x: number; y: number }; size: { width: number; height: number } };
  segmentRects: { origin: { x: number; y: number }; size: { width: number; height: number } }[];
}

export interface SelectionBridge {
  state: { hasSelection: boolean };
  api: {
    copyToClipboard(): void;
    /** The selected text, lines joined with a line break; empty without a selection. */
    getSelectedText(): Promise<string>;
    getFormattedSelection(): FormattedSelectionPart[];
  };
}

export interface SpreadBridge {
  state: { spreadMode: SpreadModeName; isDualPage: boolean };
  api: {
    setSpreadMode(mode: SpreadModeName): void;
    getSpreadMode(): SpreadModeName;
    toggleSpreadMode(): void;
  };
}

export interface RotationBridge {
  state: { rotation: QuarterTurns };
  api: {
    rotateForward(): void;
    rotateBackward(): void;
    setRotation(rotation: QuarterTurns): void;
    getRotation(): QuarterTurns;
  };
}

export interface SearchBridge {
  /** results null until a search ran; activeIndex 1-based (0 without results). */
  state: { results: SearchResult[] | null; activeIndex: number };
  api: {
    /** The results, or null when the search was not run (another one running, aborted, failed). */
    search(query: string): Promise<SearchResult[] | null>;
    next(): void;
    previous(): void;
    clear(): void;
    /** 0-based. */
    goToResult(index: number): void;
  };
}

export interface ThumbnailBridge {
  state: Record<string, never>;
  api: {
    /** The page (0-based) drawn 150 pixels wide at the device pixel ratio given. */
    renderThumb(pageIndex: number, dpr: number): Promise<Blob>;
  };
}

export interface ExportBridge {
  state: { canExport: boolean };
  api: {
    /** The document with all committed edits; rejects when the framework fails. */
    saveAsCopy(): Promise<ArrayBuffer>;
  };
}

export interface BookmarkBridge {
  state: { bookmarks: PdfBookmarkObject[] | null; isLoading: boolean; error: string | null };
  api: {
    fetchBookmarks(): Promise<PdfBookmarkObject[]>;
    clearBookmarks(): void;
    setLocalBookmarks(bookmarks: PdfBookmarkObject[] | null, error?: string | null): void;
  };
}

export interface AttachmentBridge {
  state: { attachments: PdfAttachmentObject[] | null; isLoading: boolean; error: string | null };
  api: {
    getAttachments(): Promise<PdfAttachmentObject[]>;
    /** The attachment's bytes. */
    downloadAttachment(attachment: PdfAttachmentObject): Promise<ArrayBuffer>;
    clearAttachments(): void;
    setLocalAttachments(attachments: PdfAttachmentObject[] | null, error?: string | null): void;
  };
}

export interface PrintBridge {
  state: Record<string, never>;
  api: {
    /** Resolves once the print dialog was asked for; rejects with the framework's reason. */
    print(): Promise<void>;
  };
}

export interface DocumentPermissionsState {
  isEncrypted: boolean;
  isOwnerUnlocked: boolean;
  permissions: number;
  canPrint: boolean;
  canModifyContents: boolean;
  canCopyContents: boolean;
  canModifyAnnotations: boolean;
  canFillForms: boolean;
  canExtractForAccessibility: boolean;
  canAssembleDocument: boolean;
  canPrintHighQuality: boolean;
}

export interface PermissionsBridge {
  state: DocumentPermissionsState;
  api: {
    hasPermission(flag: number): boolean;
    hasAllPermissions(flags: readonly number[]): boolean;
    getEffectivePermission(flag: number): boolean;
  };
}

/** The registry's slots, in their order. */
export interface BridgeSlots {
  scroll: ScrollBridge;
  zoom: ZoomBridge;
  pan: PanBridge;
  selection: SelectionBridge;
  spread: SpreadBridge;
  rotation: RotationBridge;
  search: SearchBridge;
  thumbnail: ThumbnailBridge;
  export: ExportBridge;
  bookmark: BookmarkBridge;
  attachment: AttachmentBridge;
  print: PrintBridge;
  permissions: PermissionsBridge;
}

export type BridgeKey = keyof BridgeSlots;

export const BRIDGE_KEYS: readonly BridgeKey[] = [
  'scroll',
  'zoom',
  'pan',
  'selection',
  'spread',
  'rotation',
  'search',
  'thumbnail',
  'export',
  'bookmark',
  'attachment',
  'print',
  'permissions',
];
