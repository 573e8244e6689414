import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { preparePdfiumEngine, releasePreparedPdfiumEngine } from '../../engines/index.ts';
import { createViewerActions, createViewerGetters, type ViewerActionGroups, type ViewerGetters } from '../api/viewerActions.ts';
import { ViewerRegistry, type ApplyChangesRoutine } from '../api/viewerRegistry.ts';
import { SidebarCaches } from '../api/sidebarCache.ts';

/**
 * The application-wide viewer context: plain UI state with its togglers, the
 * bridge registry with its getters and action groups, the immediate-update
 * channels and the apply-changes slot. Everything outside the viewer reaches
 * the framework only through this.
 */
export interface ViewerContextValue extends ViewerGetters, ViewerActionGroups {
  isThumbnailSidebarVisible: boolean;
  isBookmarkSidebarVisible: boolean;
  isAttachmentSidebarVisible: boolean;
  isSearchInterfaceVisible: boolean;
  isAnnotationsVisible: boolean;
  isAnnotationMode: boolean;
  activeFileIndex: number;
  /** The ruler overlay (the rail's "Ruler / Measure"). */
  isRulerActive: boolean;

  toggleThumbnailSidebar: () => void;
  toggleBookmarkSidebar: () => void;
  toggleAttachmentSidebar: () => void;
  toggleAnnotationsVisibility: () => void;
  setAnnotationMode: (on: boolean) => void;
  setActiveFileIndex: (index: number) => void;
  setRulerActive: (on: boolean) => void;
  searchInterfaceActions: { open: () => void; close: () => void; toggle: () => void };

  registerBridge: ViewerRegistry['registerBridge'];
  registerImmediateZoomUpdate: ViewerRegistry['registerImmediateZoomUpdate'];
  registerImmediateScrollUpdate: ViewerRegistry['registerImmediateScrollUpdate'];
  registerImmediateSpreadUpdate: ViewerRegistry['registerImmediateSpreadUpdate'];
  registerImmediatePanUpdate: ViewerRegistry['registerImmediatePanUpdate'];
  triggerImmediateZoomUpdate: ViewerRegistry['triggerImmediateZoomUpdate'];
  triggerImmediateScrollUpdate: ViewerRegistry['triggerImmediateScrollUpdate'];
  triggerImmediateSpreadUpdate: ViewerRegistry['triggerImmediateSpreadUpdate'];
  triggerImmediatePanUpdate: ViewerRegistry['triggerImmediatePanUpdate'];

  /** Runs the viewer's current apply routine; resolves true once a new version is in place. */
  applyChanges: () => Promise<boolean>;
  setApplyChanges: (routine: ApplyChangesRoutine | null) => void;

  /** The registry itself, for the viewer's bridges and layers. */
  registry: ViewerRegistry;
  /** Bookmark and attachment lists by document, kept while the workbench lives. */
  sidebarCaches: SidebarCaches;
}

const ViewerContext = createContext<ViewerContextValue | null>(null);

export interface ViewerProviderProps {
  children: ReactNode;
  /** For tests: a registry of the caller's own. */
  registry?: ViewerRegistry;
}

export function ViewerProvider({ children, registry: given }: ViewerProviderProps) {
  const [registry] = useState(() => given ?? new ViewerRegistry());
  const [sidebarCaches] = useState(() => new SidebarCaches());
  const [thumbnails, setThumbnails] = useState(false);
  const [bookmarks, setBookmarks] = useState(false);
  const [attachments, setAttachments] = useState(false);
  const [search, setSearch] = useState(false);
  const [annotationsVisible, setAnnotationsVisible] = useState(true);
  const [annotationMode, setAnnotationMode] = useState(false);
  const [activeFileIndex, setActiveFileIndex] = useState(0);
  const [rulerActive, setRulerActive] = useState(false);
  // The first document's engine starts with the viewer's context, before any
  // document is read: its start takes longer than reading the document.
  useEffect(() => {
    preparePdfiumEngine();
    return releasePreparedPdfiumEngine;
  }, []);

  const stable = useMemo(
    () => ({
      ...createViewerGetters(registry),
      ...createViewerActions(registry),
      registry,
      sidebarCaches,
      registerBridge: registry.registerBridge,
      registerImmediateZoomUpdate: registry.registerImmediateZoomUpdate,
      registerImmediateScrollUpdate: registry.registerImmediateScrollUpdate,
      registerImmediateSpreadUpdate: registry.registerImmediateSpreadUpdate,
      registerImmediatePanUpdate: registry.registerImmediatePanUpdate,
      triggerImmediateZoomUpdate: registry.triggerImmediateZoomUpdate,
      triggerImmediateScrollUpdate: registry.triggerImmediateScrollUpdate,
      triggerImmediateSpreadUpdate: registry.triggerImmediateSpreadUpdate,
      triggerImmediatePanUpdate: registry.triggerImmediatePanUpdate,
      applyChanges: registry.applyChanges,
      setApplyChanges: registry.setApplyChanges,
      toggleThumbnailSidebar: () => setThumbnails((v) => !v),
      toggleBookmarkSidebar: () => setBookmarks((v) => !v),
      toggleAttachmentSidebar: () => setAttachments((v) => !v),
      toggleAnnotationsVisibility: () => setAnnotationsVisible((v) => !v),
      setAnnotationMode,
      setActiveFileIndex,
      setRulerActive,
      searchInterfaceActions: {
        open: () => setSearch(true),
        close: () => setSearch(false),
        toggle: () => setSearch((v) => !v),
      },
    }),
    [registry, sidebarCaches],
  );

  const value = useMemo<ViewerContextValue>(
    () => ({
      ...stable,
      isThumbnailSidebarVisible: thumbnails,
      isBookmarkSidebarVisible: bookmarks,
      isAttachmentSidebarVisible: attachments,
      isSearchInterfaceVisible: search,
      isAnnotationsVisible: annotationsVisible,
      isAnnotationMode: annotationMode,
      activeFileIndex,
      isRulerActive: rulerActive,
    }),
    [stable, thumbnails, bookmarks, attachments, search, annotationsVisible, annotationMode, activeFileIndex, rulerActive],
  );

  return <ViewerContext.Provider value={value}>{children}</ViewerContext.Provider>;
}

export function useViewer(): ViewerContextValue {
  const value = useContext(ViewerContext);
  if (!value) throw new Error('useViewer must be used within a ViewerProvider');
  return value;
}

/** The viewer context, or null outside a ViewerProvider (for components that may live either side). */
export function useOptionalViewer(): ViewerContextValue | null {
  return useContext(ViewerContext);
}

/**
 * Re-renders the caller whenever a bridge slot changes and returns what
 * `read` picks from the registry (keep it cheap and its result comparable
 * with Object.is, e.g. a number or a slot's state object).
 */
export function useBridgeValue<T>(read: (registry: ViewerRegistry) => T): T {
  const { registry } = useViewer();
  const snapshot = useCallback(() => read(registry), [read, registry]);
  return useSyncExternalStore(registry.subscribe, snapshot, snapshot);
}
