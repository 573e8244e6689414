// Keeping stamp images across undo and redo. The framework brings a deleted
// stamp back without its picture (undo re-creates the record, not the
// image), so the layer remembers each stamp's image and, when a stamp comes
// back without it or with another one, replaces it by a stamp carrying the
// remembered image. The delayed steps belong to one document: `cancel()`
// (document change, unmount) drops every step still waiting, so no stamp
// ever lands in another document.

import { PdfAnnotationSubtype, type PdfAnnotationObject } from '@embedpdf/models';
import { ANNOTATION_AUTHOR } from './presets.ts';
import { findImageData } from './imageSearch.ts';

export const RESTORE_CROPPED_DELAY_MS = 50;
export const RESTORE_AFTER_CREATE_DELAY_MS = 100;

/** Timers that can all be dropped at once; nothing is scheduled after `cancelAll`. */
export class TimerSet {
  private readonly handles = new Set<ReturnType<typeof setTimeout>>();
  private cancelled = false;

  schedule(run: () => void, ms: number): void {
    if (this.cancelled) return;
    const handle = setTimeout(() => {
      this.handles.delete(handle);
      if (!this.cancelled) run();
    }, ms);
    this.handles.add(handle);
  }

  cancelAll(): void {
    this.cancelled = true;
    for (const handle of this.handles) clearTimeout(handle);
    this.handles.clear();
  }

  get isCancelled(): boolean {
    return this.cancelled;
  }

  get pending(): number {
    return this.handles.size;
  }
}

/** An annotation event as the restorer reads it (the framework's, narrowed). */
export type StampEvent =
  | { type: 'create'; annotation: PdfAnnotationObject; pageIndex: number; committed: boolean; ctx?: unknown }
  | { type: 'update'; annotation: PdfAnnotationObject; pageIndex: number; committed: boolean; patch?: Partial<PdfAnnotationObject> }
  | { type: 'delete'; annotation: PdfAnnotationObject; pageIndex: number; committed: boolean }
  | { type: 'loaded' };

export interface StampRestoreDeps {
  /** The image memory (the sign tool's record of stamp images by annotation id). */
  getImage(id: string): string | undefined;
  setImage(id: string, image: string): void;
  deleteStamp(pageIndex: number, id: string): void;
  /** Creates the stamp with the image as its picture. */
  createStamp(pageIndex: number, annotation: PdfAnnotationObject, image: string): void;
  newId(): string;
}

function carriesImage(ctx: unknown): boolean {
  if (!ctx || typeof ctx !== 'object') return false;
  const c = ctx as { data?: unknown; imageData?: unknown; appearance?: unknown };
  return !!(c.data || c.imageData || c.appearance);
}

export class StampImageRestorer {
  private readonly timers = new TimerSet();
  private readonly recreated = new Set<string>();

  constructor(private readonly deps: StampRestoreDeps) {}

  /** Drops every waiting step; the restorer does nothing afterwards. */
  cancel(): void {
    this.timers.cancelAll();
  }

  get pendingSteps(): number {
    return this.timers.pending;
  }

  onEvent(event: StampEvent): void {
    if (this.timers.isCancelled) return;
    if (event.type !== 'create' && event.type !== 'update') return;
    const now = event.type === 'update' ? ({ ...event.annotation, ...(event.patch ?? {}) } as PdfAnnotationObject) : event.annotation;
    if (now.type !== PdfAnnotationSubtype.STAMP) return;
    const id = now.id;
    const reported = findImageData(now);
    // What the stamp says its picture is (a restored stamp names its remembered one, whatever its type).
    const imageSrc = (now as { imageSrc?: unknown }).imageSrc;
    const source = reported ?? (typeof imageSrc === 'string' && imageSrc ? imageSrc : null);
    if (reported && !this.deps.getImage(id)) this.deps.setImage(id, reported);
    if (this.recreated.has(id)) {
      this.recreated.delete(id);
      return;
    }
    const remembered = this.deps.getImage(id);
    if (remembered && reported && remembered !== source) {
      this.replace(event.pageIndex, now, remembered, 'HistoryAPI: Failed to restore cropped signature:');
      return;
    }
    if (event.type === 'create' && event.committed) {
      const withImage = carriesImage(event.ctx);
      this.timers.schedule(() => {
        const image = this.deps.getImage(id);
        if (!image) return;
        if (image !== source || !withImage) this.replace(event.pageIndex, now, image, 'HistoryAPI: Failed to restore annotation:');
      }, RESTORE_AFTER_CREATE_DELAY_MS);
    }
  }

  private replace(pageIndex: number, stamp: PdfAnnotationObject, image: string, failure: string): void {
    try {
      this.deps.deleteStamp(pageIndex, stamp.id);
    } catch (error) {
      console.error(failure, error);
      return;
    }
    this.timers.schedule(() => {
      try {
        const id = this.deps.newId();
        this.deps.setImage(id, image);
        this.recreated.add(id);
        const annotation = {
          ...stamp,
          id,
          author: stamp.author ?? ANNOTATION_AUTHOR,
          subject: stamp.subject ?? ANNOTATION_AUTHOR,
          imageSrc: image,
        } as unknown as PdfAnnotationObject;
        this.deps.createStamp(pageIndex, annotation, image);
        console.info('[AnnotationLayer] Stamp image restored');
      } catch (error) {
        console.error(failure, error);
      }
    }, RESTORE_CROPPED_DELAY_MS);
  }
}
