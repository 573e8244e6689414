// The annotation layer inside the framework instance of one shown document:
// registers the viewer's tools, builds the four bridges and publishes them
// (to the tool panels through the layer store, to the viewer's keys, apply
// routine and rail through its registry), tracks stamp images, restores
// them across undo, deletes the selection with Delete or Backspace, and
// mirrors the redaction plugin's state. Everything delayed here belongs to
// this document and is dropped when the document changes or the host
// unmounts.

import { PdfAnnotationSubtype, uuidV4, type PdfAnnotationObject } from '@embedpdf/models';
import { useAnnotationCapability, type AnnotationCapability, type AnnotationEvent } from '@embedpdf/plugin-annotation/react';
import { useHistoryCapability } from '@embedpdf/plugin-history/react';
import { RedactionMode, useRedactionCapability } from '@embedpdf/plugin-redaction/react';
import { useEffect, useMemo, useRef } from 'react';
import type { ViewerDocumentHostProps, ViewerRedactionControl, ViewerRedactionState } from '../../api/extensions.ts';
import type { ViewerRedactionTracker } from '../../api/viewerRegistry.ts';
import { useViewer } from '../../context/ViewerContext.tsx';
import { bytesToDataUrl, dataUrlBytes, findImageData } from '../api/imageSearch.ts';
import {
  DEFAULT_REDACTION_CONFIG,
  isSignatureConfigured,
  type AnnotationAPIBridge,
  type AnnotationEventListener,
  type AnnotationLayerStore,
  type HistoryAPIBridge,
  type RedactionBridge,
  type RedactionMarkType,
  type SignatureAPIBridge,
} from '../api/layerStore.ts';
import { ANNOTATION_AUTHOR, TOOL_DEFINITIONS, buildToolPreset, type AnnotationToolOptions } from '../api/presets.ts';
import { renderTextSignature } from '../api/signatureImage.ts';
import { SettledSteps } from '../api/settledSteps.ts';
import { StampImageRestorer, TimerSet, type StampEvent } from '../api/stampRestore.ts';
import { useObservable, useOptionalAnnotationLayer } from '../context/AnnotationLayerContext.tsx';

export const INK_REACTIVATE_DELAY_MS = 50;

type Scope = ReturnType<AnnotationCapability['forDocument']>;

/** The tools this layer has registered, per plugin instance (later registrations keep them). */
const registeredTools = new WeakMap<object, Set<string>>();

function registerTools(capability: Readonly<AnnotationCapability>): void {
  let done = registeredTools.get(capability);
  if (!done) {
    done = new Set();
    registeredTools.set(capability, done);
  }
  for (const definition of TOOL_DEFINITIONS) {
    if (done.has(definition.id)) continue;
    const base = capability.getTool(definition.base) as (Record<string, unknown> & { interaction?: object; behavior?: object; clickBehavior?: object; defaults?: object }) | undefined;
    if (!base) continue;
    const behavior: Record<string, unknown> = { ...(base.behavior ?? {}), selectAfterCreate: true, editAfterCreate: false };
    if (definition.staysActive !== undefined) behavior.deactivateToolAfterCreate = !definition.staysActive;
    const tool = {
      ...base,
      id: definition.id,
      name: definition.name,
      matchScore: definition.matchScore,
      // Each tool is its own interaction mode (two tools built on one base must not share it).
      interaction: { ...(base.interaction ?? {}), mode: definition.id, cursor: definition.cursor, exclusive: definition.exclusive, textSelection: definition.textSelection ?? false },
      defaults: { ...(base.defaults ?? {}), ...definition.defaults },
      behavior,
      ...(definition.clickBehavior || base.clickBehavior ? { clickBehavior: { ...(base.clickBehavior ?? {}), ...(definition.clickBehavior ?? {}) } } : {}),
    };
    if (definition.id === 'text') (tool as { clickBehavior?: Record<string, unknown> }).clickBehavior = { ...(tool as { clickBehavior?: object }).clickBehavior, defaultContent: 'Text' };
    capability.addTool(tool as never);
    done.add(definition.id);
  }
}

function taskPromise<T>(task: { toPromise(): Promise<T> }): Promise<T> {
  return task.toPromise();
}

function stampContext(image: string): { data: ArrayBuffer } | undefined {
  const parsed = dataUrlBytes(image);
  return parsed ? { data: parsed.bytes } : undefined;
}

/** A stamp's picture: remembered, carried in its fields, or its drawn appearance from the document. */
async function rememberStampImage(store: AnnotationLayerStore, scope: Scope, annotation: PdfAnnotationObject): Promise<void> {
  if (annotation.type !== PdfAnnotationSubtype.STAMP || store.getImageData(annotation.id)) return;
  const carried = findImageData(annotation);
  if (carried) {
    store.storeImageData(annotation.id, carried);
    return;
  }
  try {
    const items = await taskPromise(scope.exportAnnotations({ pageIndex: annotation.pageIndex }));
    const item = items.find((entry) => entry.annotation.id === annotation.id);
    const ctx = item?.ctx as { data?: ArrayBuffer; mimeType?: string } | undefined;
    if (ctx?.data) store.storeImageData(annotation.id, bytesToDataUrl(ctx.data, ctx.mimeType ?? 'application/pdf'));
  } catch (error) {
    console.warn('[AnnotationLayer] Could not read the stamp appearance:', error);
  }
}

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

export function AnnotationDocumentHost(props: ViewerDocumentHostProps) {
  const layer = useOptionalAnnotationLayer();
  return layer ? <LayerHost {...props} store={layer.store} /> : null;
}

function LayerHost({ documentId, store }: ViewerDocumentHostProps & { store: AnnotationLayerStore }) {
  const viewer = useViewer();
  const { registry } = viewer;
  const { provides: annotations } = useAnnotationCapability();
  const { provides: history } = useHistoryCapability();
  const { provides: redactions } = useRedactionCapability();
  const scope = useMemo(() => annotations?.forDocument(documentId) ?? null, [annotations, documentId]);
  const historyScope = useMemo(() => history?.forDocument(documentId) ?? null, [history, documentId]);
  const redactionScope = useMemo(() => redactions?.forDocument(documentId) ?? null, [redactions, documentId]);
  const editing = viewer.isAnnotationMode;
  const redaction = useObservable(store.redaction);
  const signature = useObservable(store.signature);
  const redactionOn = redaction.isRedactionMode;

  // Delayed steps of this document only: a new document (or unmounting) drops them.
  const timers = useRef(new TimerSet());
  useEffect(() => {
    const current = new TimerSet();
    timers.current = current;
    return () => current.cancelAll();
  }, [documentId]);
  const restorer = useMemo(
    () =>
      scope
        ? new StampImageRestorer({
            getImage: store.getImageData,
            setImage: store.storeImageData,
            deleteStamp: (pageIndex, id) => scope.deleteAnnotation(pageIndex, id),
            createStamp: (pageIndex, annotation, image) => scope.createAnnotation(pageIndex, annotation, stampContext(image) as never),
            newId: uuidV4,
          })
        : null,
    [scope, store],
  );
  useEffect(() => () => restorer?.cancel(), [restorer]);

  useEffect(() => {
    if (annotations && editing) registerTools(annotations);
  }, [annotations, editing]);

  // --- the bridges -------------------------------------------------------------
  const listeners = useRef(new Set<AnnotationEventListener>());

  const annotationBridge = useMemo<AnnotationAPIBridge | null>(() => {
    if (!annotations || !scope) return null;
    const activate = (toolId: string, options?: AnnotationToolOptions) => {
      const preset = buildToolPreset(toolId, options);
      scope.setActiveTool(null);
      if (toolId !== 'select') scope.setActiveTool(toolId);
      if (preset && scope.getActiveTool()?.id === toolId) annotations.setToolDefaults(toolId, preset);
    };
    return {
      activateAnnotationTool: activate,
      isReady: () => !!scope,
      setAnnotationStyle: (toolId, options) => {
        const preset = buildToolPreset(toolId, options);
        if (preset) annotations.setToolDefaults(toolId, preset);
      },
      getSelectedAnnotation: () => {
        try {
          return scope.getSelectedAnnotation()?.object ?? null;
        } catch (error) {
          if (!(error instanceof Error && error.message.includes('No active document'))) console.error('[AnnotationAPIBridge] getSelectedAnnotation failed:', error);
          return null;
        }
      },
      deselectAnnotation: () => scope.deselectAnnotation(),
      updateAnnotation: (pageIndex, id, patch) => scope.updateAnnotation(pageIndex, id, patch),
      deactivateTools: () => scope.setActiveTool(null),
      onAnnotationEvent: (listener) => {
        listeners.current.add(listener);
        return () => {
          listeners.current.delete(listener);
        };
      },
      getActiveTool: () => scope.getActiveTool()?.id ?? null,
      purgeAnnotation: (pageIndex, id) => scope.purgeAnnotation(pageIndex, id),
    };
  }, [annotations, scope]);

  const signatureBridge = useMemo<SignatureAPIBridge | null>(() => {
    if (!annotations || !scope || !annotationBridge) return null;
    return {
      addImageSignature: (image, x, y, width, height, pageIndex) => {
        const id = uuidV4();
        store.storeImageData(id, image);
        const stamp = {
          type: PdfAnnotationSubtype.STAMP,
          id,
          pageIndex,
          rect: { origin: { x, y }, size: { width, height } },
          author: ANNOTATION_AUTHOR,
          subject: ANNOTATION_AUTHOR,
          created: new Date(),
          flags: ['print'],
          imageSrc: image,
          contents: image,
          data: image,
          imageData: image,
          appearance: image,
        } as unknown as PdfAnnotationObject;
        scope.createAnnotation(pageIndex, stamp, stampContext(image) as never);
        return id;
      },
      activateDrawMode: () => annotationBridge.activateAnnotationTool('ink', { color: '#000000', thickness: 2 }),
      activateSignaturePlacementMode: () => activateSignaturePlacement(store, scope, annotations, viewer.getZoomState().currentZoom),
      updateDrawSettings: (colour, width) => {
        annotations.setToolDefaults('ink', { color: colour, strokeColor: colour, strokeWidth: width });
        scope.setActiveTool(null);
        timers.current.schedule(() => scope.setActiveTool('ink'), INK_REACTIVATE_DELAY_MS);
      },
      activateDeleteMode: () => scope.setActiveTool(null),
      deleteAnnotation: (id, pageIndex) => scope.deleteAnnotation(pageIndex, id),
      deactivateTools: () => scope.setActiveTool(null),
      getPageAnnotations: async (pageIndex) => scope.getAnnotations({ pageIndex }).map((tracked) => tracked.object),
    };
  }, [annotations, scope, annotationBridge, store, viewer]);

  const historyBridge = useMemo<HistoryAPIBridge | null>(() => {
    if (!historyScope) return null;
    const read = () => ({ canUndo: historyScope.canUndo(), canRedo: historyScope.canRedo() });
    const steps = scope
      ? new SettledSteps({ hasPendingChanges: () => scope.getState().hasPendingChanges, onChange: (listener) => scope.onStateChange(listener) })
      : null;
    const settled = (step: () => void) => (steps ? steps.run(step) : step());
    return {
      undo: () => settled(() => historyScope.undo()),
      redo: () => settled(() => historyScope.redo()),
      canUndo: () => historyScope.canUndo(),
      canRedo: () => historyScope.canRedo(),
      isReady: () => true,
      purgeByMetadata: (matcher, options) => historyScope.purgeByMetadata(matcher, options?.topic) ?? 0,
      subscribe: (listener) => {
        listener(read());
        return historyScope.onHistoryChange(() => listener(read()));
      },
    };
  }, [historyScope, scope]);

  const redactionBridge = useMemo<RedactionBridge | null>(() => {
    if (!redactionScope) return null;
    return {
      toggleRedact: () => redactionScope.toggleRedact(),
      enableRedact: () => redactionScope.enableRedact(),
      isRedactActive: () => redactionScope.isRedactActive(),
      endRedact: () => redactionScope.endRedact(),
      commitAllPending: async () => {
        if (redactionScope.getState().pendingCount === 0) return true;
        return (await taskPromise(redactionScope.commitAllPending())) === true;
      },
      getActiveType: () => markType(redactionScope.getState().activeType),
      getPendingCount: () => redactionScope.getState().pendingCount,
      enableMarqueeRedact: () => redactionScope.enableMarqueeRedact(),
      enableRedactSelection: () => redactionScope.enableRedactSelection(),
    };
  }, [redactionScope]);

  // The tool panels see the annotation bridge while editing, the others while editing or redacting.
  useEffect(() => {
    const on = editing || redactionOn;
    store.bridges.set({
      annotation: editing ? annotationBridge : null,
      signature: on ? signatureBridge : null,
      history: on ? historyBridge : null,
      redaction: redactionOn ? redactionBridge : null,
    });
  }, [store, editing, redactionOn, annotationBridge, signatureBridge, historyBridge, redactionBridge]);
  useEffect(() => () => store.bridges.set({ annotation: null, signature: null, history: null, redaction: null }), [store]);

  useEffect(() => {
    if (!historyBridge || !(editing || redactionOn)) return;
    registry.registerHistoryBridge(historyBridge);
    return () => registry.registerHistoryBridge(null);
  }, [registry, historyBridge, editing, redactionOn]);

  // The apply routine commits pending marks whatever the mode: they must not be lost.
  useEffect(() => {
    if (!redactionBridge) return;
    const tracker: ViewerRedactionTracker = {
      getPendingCount: redactionBridge.getPendingCount,
      commitAllPending: redactionBridge.commitAllPending,
    };
    registry.registerRedactionTracker(tracker);
    return () => registry.registerRedactionTracker(null);
  }, [registry, redactionBridge]);

  useEffect(() => {
    if (!redactionBridge) return;
    const control: ViewerRedactionControl = {
      getState: (): ViewerRedactionState => {
        const state = store.redaction.get();
        return { pendingCount: state.pendingCount, isRedacting: state.isRedactionMode, activeType: state.activeType };
      },
      subscribe: store.redaction.subscribe,
      enterManualRedaction: () => {
        const state = store.redaction.get();
        store.redaction.set({ isRedactionMode: true, redactionConfig: { ...(state.redactionConfig ?? DEFAULT_REDACTION_CONFIG), mode: 'manual' } });
        if (!redactionBridge.isRedactActive()) redactionBridge.enableRedact();
      },
      leaveRedaction: () => {
        redactionBridge.endRedact();
        store.redaction.set({ isRedactionMode: false, activeType: null });
      },
    };
    registry.registerRedactionControl(control);
    return () => registry.registerRedactionControl(null);
  }, [registry, redactionBridge, store]);

  // The redaction plugin's state, mirrored.
  useEffect(() => {
    if (!redactionScope) return;
    const mirror = () => {
      const state = redactionScope.getState();
      store.redaction.set({ pendingCount: state.pendingCount, activeType: markType(state.activeType), isRedacting: state.isRedacting, isBridgeReady: true });
    };
    mirror();
    const off = redactionScope.onStateChange(mirror);
    return () => {
      off();
      store.redaction.set({ isBridgeReady: false, pendingCount: 0, activeType: null, isRedacting: false });
    };
  }, [redactionScope, store]);

  // Pending marks take the manual redaction colour.
  useEffect(() => {
    if (!annotations || !annotations.getTool('redact')) return;
    const colour = redaction.manualRedactColor;
    annotations.setToolDefaults('redact', {
      strokeColor: colour,
      color: colour,
      overlayColor: colour,
      fillColor: colour,
      interiorColor: colour,
      backgroundColor: colour,
      opacity: 1,
    });
  }, [annotations, redaction.manualRedactColor]);

  // --- annotation events: the list, image tracking, stamp restore, listeners ---
  useEffect(() => {
    if (!scope) return;
    return scope.onAnnotationEvent((event: AnnotationEvent) => {
      if (event.type === 'loaded') {
        store.annotationList = scope.getAnnotations().map(({ object }) => ({ id: object.id, pageIndex: object.pageIndex, rect: object.rect }));
      } else if (event.committed && event.type === 'create') {
        const { annotation } = event;
        store.annotationList = [...store.annotationList.filter((a) => a.id !== annotation.id), { id: annotation.id, pageIndex: event.pageIndex, rect: annotation.rect }];
        store.notifySignatureAdded(annotation);
      } else if (event.committed && event.type === 'delete') {
        store.annotationList = store.annotationList.filter((a) => a.id !== event.annotation.id);
      }
      if (event.type === 'create' || event.type === 'update') {
        const now = event.type === 'update' ? ({ ...event.annotation, ...event.patch } as PdfAnnotationObject) : event.annotation;
        const image = findImageData(now) ?? (now.type === PdfAnnotationSubtype.STAMP ? store.signature.get().lastPlacedImage : null);
        if (image && !store.getImageData(now.id)) store.storeImageData(now.id, image);
        if (event.type === 'create') store.signature.set({ signaturesApplied: false });
      }
      if (event.type !== 'loaded') restorer?.onEvent(event as StampEvent);
      for (const listener of Array.from(listeners.current)) {
        try {
          listener(event.type === 'loaded' ? { type: 'loaded' } : { type: event.type, annotation: event.annotation, pageIndex: event.pageIndex, committed: event.committed });
        } catch (error) {
          console.error('[AnnotationLayer] Annotation listener failed:', error);
        }
      }
    });
  }, [scope, store, restorer]);

  // --- Delete and Backspace delete the selection ------------------------------------
  const editingOrRedacting = editing || redactionOn;
  useEffect(() => {
    if (!scope || !editingOrRedacting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Delete' && event.key !== 'Backspace') return;
      if (isTextField(event.target)) return;
      const selected = scope.getSelectedAnnotation()?.object;
      if (!selected) return;
      event.preventDefault();
      void deleteRemembering(store, scope, selected);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [scope, store, editingOrRedacting]);

  // --- signature placement: the stamp tool carries the configured mark -----------------
  const zoom = useRef(viewer.getZoomState().currentZoom);
  useEffect(() => viewer.registerImmediateZoomUpdate((percent) => (zoom.current = percent / 100)), [viewer]);
  const configured = isSignatureConfigured(signature.config);
  useEffect(() => {
    if (!editing || !signature.placementMode || !configured || !scope || !annotations) return;
    activateSignaturePlacement(store, scope, annotations, zoom.current);
  }, [editing, signature.placementMode, signature.config, signature.placementPreviewSize, configured, scope, annotations, store]);

  return null;
}

function markType(mode: RedactionMode | string | null | undefined): RedactionMarkType | null {
  if (mode === RedactionMode.MarqueeRedact) return 'marqueeRedact';
  if (mode === RedactionMode.RedactSelection) return 'redactSelection';
  if (mode === RedactionMode.Redact) return 'redact';
  return null;
}

/** Deletes an annotation; a stamp's picture is remembered first so that undo brings it back. */
export async function deleteRemembering(store: AnnotationLayerStore, scope: Scope, annotation: PdfAnnotationObject): Promise<void> {
  await rememberStampImage(store, scope, annotation);
  scope.deleteAnnotation(annotation.pageIndex, annotation.id);
}

function activateSignaturePlacement(store: AnnotationLayerStore, scope: Scope, annotations: Readonly<AnnotationCapability>, zoom: number): void {
  const { config, placementPreviewSize } = store.signature.get();
  if (!config || !isSignatureConfigured(config)) return;
  let defaults: Record<string, unknown>;
  try {
    let image: string | null = null;
    let subject: string;
    if (config.signatureType === 'text') {
      const rendered = renderTextSignature(
        config.signerName ?? '',
        { fontSize: config.fontSize, fontFamily: config.fontFamily, color: config.textColor, align: config.textAlign },
        placementPreviewSize,
      );
      image = rendered?.dataUrl ?? null;
      subject = `Text Signature - ${config.signerName?.trim() ?? ''}`;
    } else {
      image = config.signatureData ?? null;
      subject = `Digital Signature - ${config.reason || 'Document signing'}`;
    }
    if (!image) return;
    const scale = Math.max(zoom || 1, 0.01);
    defaults = { imageSrc: image, subject };
    if (placementPreviewSize) defaults.imageSize = { width: placementPreviewSize.width / scale, height: placementPreviewSize.height / scale };
    store.signature.set({ lastPlacedImage: image });
  } catch (error) {
    console.error('Error preparing signature defaults:', error);
    return;
  }
  try {
    scope.setActiveTool(null);
    scope.setActiveTool('stamp');
    annotations.setToolDefaults('stamp', defaults);
  } catch (error) {
    console.error('Error activating signature tool:', error);
  }
}
