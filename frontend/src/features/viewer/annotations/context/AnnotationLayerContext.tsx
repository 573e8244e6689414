import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useNavigationActions } from '../../../workbench/navigation/index.ts';
import { useOptionalViewer } from '../../context/ViewerContext.tsx';
import {
  AnnotationLayerStore,
  DEFAULT_REDACTION_CONFIG,
  type LayerBridges,
  type Observable,
  type RedactionConfig,
  type RedactionState,
  type SignatureState,
} from '../api/layerStore.ts';

export interface RedactionActions {
  setRedactionConfig(config: RedactionConfig | null): void;
  setRedactionMode(on: boolean): void;
  setRedactionsApplied(applied: boolean): void;
  setManualRedactColor(colour: string): void;
  /** Marking on (the plugin's redact interaction). */
  activate(): void;
  /** Marking off. */
  deactivate(): void;
  /** Burns every pending mark in; true once done. */
  commitAllPending(): Promise<boolean>;
  /** Manual mode with the current colour, redaction mode on, marking on. */
  activateManualRedaction(): void;
  activateTextSelection(): void;
  activateAreaMarking(): void;
}

export interface AnnotationLayerValue {
  store: AnnotationLayerStore;
  redactionActions: RedactionActions;
}

const AnnotationLayerContext = createContext<AnnotationLayerValue | null>(null);

function redactionActions(store: AnnotationLayerStore): RedactionActions {
  const bridge = () => store.bridges.get().redaction;
  return {
    setRedactionConfig: (redactionConfig) => store.redaction.set({ redactionConfig }),
    setRedactionMode: (isRedactionMode) => store.redaction.set({ isRedactionMode }),
    setRedactionsApplied: (redactionsApplied) => store.redaction.set({ redactionsApplied }),
    setManualRedactColor: (manualRedactColor) => store.redaction.set({ manualRedactColor }),
    activate: () => bridge()?.enableRedact(),
    deactivate: () => {
      bridge()?.endRedact();
      store.redaction.set({ activeType: null });
    },
    commitAllPending: async () => {
      const current = bridge();
      if (!current) return false;
      const done = await current.commitAllPending();
      if (done) store.redaction.set({ redactionsApplied: true });
      return done;
    },
    activateManualRedaction: () => {
      const state = store.redaction.get();
      store.redaction.set({
        redactionConfig: { ...(state.redactionConfig ?? DEFAULT_REDACTION_CONFIG), mode: 'manual', redactColor: state.manualRedactColor },
        isRedactionMode: true,
      });
      const current = bridge();
      if (current && !current.isRedactActive()) current.enableRedact();
    },
    activateTextSelection: () => {
      bridge()?.enableRedactSelection();
      store.redaction.set({ activeType: 'redactSelection' });
    },
    activateAreaMarking: () => {
      bridge()?.enableMarqueeRedact();
      store.redaction.set({ activeType: 'marqueeRedact' });
    },
  };
}

/**
 * The annotation layer's shared state: lives as long as the workbench, so
 * tool panels and the viewer's layer meet in it whichever mounts first.
 */
export function AnnotationLayerProvider({ children, store: given }: { children: ReactNode; store?: AnnotationLayerStore }) {
  const [store] = useState(() => given ?? new AnnotationLayerStore());
  const value = useMemo(() => ({ store, redactionActions: redactionActions(store) }), [store]);
  const navigation = useNavigationActions();
  const redaction = useObservable(store.redaction);
  // Pending or committed redactions are unsaved work; redaction mode without either is not.
  useEffect(() => {
    if (redaction.pendingCount > 0 || redaction.redactionsApplied) navigation.setHasUnsavedChanges(true);
    else if (redaction.isRedactionMode) navigation.setHasUnsavedChanges(false);
  }, [navigation, redaction.pendingCount, redaction.redactionsApplied, redaction.isRedactionMode]);
  // Redactions committed from a panel count for the viewer's apply and guard; the viewer's apply clears them.
  const registry = useOptionalViewer()?.registry ?? null;
  useEffect(() => {
    if (!registry) return;
    const toViewer = () => {
      if (store.redaction.get().redactionsApplied && !registry.getRedactionsApplied()) registry.setRedactionsApplied(true);
    };
    const fromViewer = () => {
      if (!registry.getRedactionsApplied() && store.redaction.get().redactionsApplied) store.redaction.set({ redactionsApplied: false });
    };
    toViewer();
    const offStore = store.redaction.subscribe(toViewer);
    const offRegistry = registry.subscribe(fromViewer);
    return () => {
      offStore();
      offRegistry();
    };
  }, [registry, store]);
  return <AnnotationLayerContext.Provider value={value}>{children}</AnnotationLayerContext.Provider>;
}

export function useAnnotationLayer(): AnnotationLayerValue {
  const value = useContext(AnnotationLayerContext);
  if (!value) throw new Error('useAnnotationLayer must be used within an AnnotationLayerProvider');
  return value;
}

export function useOptionalAnnotationLayer(): AnnotationLayerValue | null {
  return useContext(AnnotationLayerContext);
}

export function useObservable<T extends object>(observable: Observable<T>): T {
  return useSyncExternalStore(observable.subscribe, observable.get, observable.get);
}

/** The bridges for tool panels: `annotation`, `signature`, `history` and `redaction`, each null while absent. */
export function useAnnotationBridges(): LayerBridges {
  return useObservable(useAnnotationLayer().store.bridges);
}

export function useSignaturePlacement(): SignatureState {
  return useObservable(useAnnotationLayer().store.signature);
}

export function useRedactionState(): RedactionState {
  return useObservable(useAnnotationLayer().store.redaction);
}
