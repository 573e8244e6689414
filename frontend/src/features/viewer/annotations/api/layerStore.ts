// The state the annotation layer shares with the tool panels, kept outside
// React so the framework side (bridges, events, timers) and the panels read
// the same values: the bridges themselves, the sign tool's placement record
// with its stamp images, and the manual redaction state.

import type { PdfAnnotationObject, Rect } from '@embedpdf/models';
import type { AnnotationToolOptions, AnnotationToolRequest } from './presets.ts';
import type { Size, TextAlign } from './signatureImage.ts';

/** A small observable value. */
export class Observable<T extends object> {
  private listeners = new Set<() => void>();
  constructor(private state: T) {}

  readonly get = (): T => this.state;

  set(patch: Partial<T>): void {
    let changed = false;
    for (const key of Object.keys(patch) as (keyof T)[]) {
      if (!Object.is(this.state[key], patch[key])) changed = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...patch };
    for (const listener of Array.from(this.listeners)) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

export type AnnotationEventListener = (event: { type: string; annotation?: PdfAnnotationObject; pageIndex?: number; committed?: boolean }) => void;

/** How tool panels drive annotation editing (present while annotation editing is on). */
export interface AnnotationAPIBridge {
  activateAnnotationTool(toolId: AnnotationToolRequest, options?: AnnotationToolOptions): void;
  isReady(): boolean;
  setAnnotationStyle(toolId: AnnotationToolRequest, options?: AnnotationToolOptions): void;
  getSelectedAnnotation(): PdfAnnotationObject | null;
  deselectAnnotation(): void;
  updateAnnotation(pageIndex: number, id: string, patch: Partial<PdfAnnotationObject>): void;
  deactivateTools(): void;
  onAnnotationEvent(listener: AnnotationEventListener): () => void;
  getActiveTool(): string | null;
  purgeAnnotation(pageIndex: number, id: string): void;
}

/** How the sign, add-text and add-image tools place and remove their marks. */
export interface SignatureAPIBridge {
  addImageSignature(imageDataUrl: string, x: number, y: number, width: number, height: number, pageIndex: number): string | null;
  activateDrawMode(): void;
  activateSignaturePlacementMode(): void;
  updateDrawSettings(colour: string, width: number): void;
  activateDeleteMode(): void;
  deleteAnnotation(id: string, pageIndex: number): void;
  deactivateTools(): void;
  getPageAnnotations(pageIndex: number): Promise<PdfAnnotationObject[]>;
}

export interface HistoryState {
  canUndo: boolean;
  canRedo: boolean;
}

export interface HistoryAPIBridge {
  undo(): void;
  redo(): void;
  canUndo(): boolean;
  canRedo(): boolean;
  isReady(): boolean;
  purgeByMetadata(matcher: (metadata: unknown) => boolean, options?: { topic?: string }): number;
  subscribe(listener: (state: HistoryState) => void): () => void;
}

/** Text marking, area marking, or the plugin's combined marking (areas and text alike). */
export type RedactionMarkType = 'redactSelection' | 'marqueeRedact' | 'redact';

export interface RedactionBridge {
  toggleRedact(): void;
  enableRedact(): void;
  isRedactActive(): boolean;
  endRedact(): void;
  commitAllPending(): Promise<boolean>;
  getActiveType(): RedactionMarkType | null;
  getPendingCount(): number;
  enableMarqueeRedact(): void;
  enableRedactSelection(): void;
}

export interface LayerBridges {
  annotation: AnnotationAPIBridge | null;
  signature: SignatureAPIBridge | null;
  history: HistoryAPIBridge | null;
  redaction: RedactionBridge | null;
}

/** The mark the sign, add-text or add-image tool places (its parameters). */
export interface SignatureConfig {
  signatureType: 'canvas' | 'image' | 'text';
  signatureData?: string;
  reason?: string;
  location?: string;
  signerName?: string;
  fontFamily?: string;
  fontSize?: number;
  textColor?: string;
  textAlign?: TextAlign;
}

/** The preview the sign tool builds for the pointer to carry. */
export interface SignaturePreview {
  dataUrl: string;
  width: number;
  height: number;
}

export interface SignatureState {
  config: SignatureConfig | null;
  placementMode: boolean;
  /** The placed marks have been burnt in (true until a mark is placed). */
  signaturesApplied: boolean;
  placementPreviewSize: Size | null;
  preview: SignaturePreview | null;
  /** The image of the last placed signature. */
  lastPlacedImage: string | null;
}

export interface RedactionConfig {
  mode: 'automatic' | 'manual';
  wordsToRedact: string[];
  useRegex: boolean;
  wholeWordSearch: boolean;
  redactColor: string;
  customPadding: number;
  convertPDFToImage: boolean;
}

export const DEFAULT_REDACTION_CONFIG: RedactionConfig = {
  mode: 'automatic',
  wordsToRedact: [],
  useRegex: false,
  wholeWordSearch: false,
  redactColor: '#000000',
  customPadding: 0.1,
  convertPDFToImage: true,
};

export interface RedactionState {
  redactionConfig: RedactionConfig | null;
  isRedactionMode: boolean;
  redactionsApplied: boolean;
  pendingCount: number;
  activeType: RedactionMarkType | null;
  isRedacting: boolean;
  isBridgeReady: boolean;
  manualRedactColor: string;
}

/** One annotation of the shown document as the host lists it. */
export interface ListedAnnotation {
  id: string;
  pageIndex: number;
  rect: Rect;
}

/** A configured mark: drawn or uploaded data, or a non-blank typed name. */
export function isSignatureConfigured(config: SignatureConfig | null): boolean {
  if (!config) return false;
  if (config.signatureType === 'text') return !!config.signerName?.trim();
  return !!config.signatureData;
}

export class AnnotationLayerStore {
  readonly bridges = new Observable<LayerBridges>({ annotation: null, signature: null, history: null, redaction: null });
  readonly signature = new Observable<SignatureState>({
    config: null,
    placementMode: false,
    signaturesApplied: true,
    placementPreviewSize: null,
    preview: null,
    lastPlacedImage: null,
  });
  readonly redaction = new Observable<RedactionState>({
    redactionConfig: null,
    isRedactionMode: false,
    redactionsApplied: false,
    pendingCount: 0,
    activeType: null,
    isRedacting: false,
    isBridgeReady: false,
    manualRedactColor: '#000000',
  });
  /** The stamp images by annotation id (data URLs). */
  private readonly images = new Map<string, string>();
  /** The annotations of the shown document. */
  annotationList: ListedAnnotation[] = [];
  private readonly signatureAdded = new Set<(annotation: PdfAnnotationObject) => void>();

  readonly storeImageData = (id: string, image: string): void => {
    this.images.set(id, image);
  };

  readonly getImageData = (id: string): string | undefined => this.images.get(id);

  /** Placement preview sizes that move by less than half a pixel are not news. */
  setPlacementPreviewSize(size: Size | null): void {
    const before = this.signature.get().placementPreviewSize;
    if (before && size && Math.abs(before.width - size.width) < 0.5 && Math.abs(before.height - size.height) < 0.5) return;
    if (!before && !size) return;
    this.signature.set({ placementPreviewSize: size });
  }

  onSignatureAdded(listener: (annotation: PdfAnnotationObject) => void): () => void {
    this.signatureAdded.add(listener);
    return () => {
      this.signatureAdded.delete(listener);
    };
  }

  notifySignatureAdded(annotation: PdfAnnotationObject): void {
    for (const listener of Array.from(this.signatureAdded)) listener(annotation);
  }
}
