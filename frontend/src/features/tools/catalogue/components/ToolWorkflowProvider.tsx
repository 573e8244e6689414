import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { basePath } from '../../../../lib/basePath.ts';
import { usePreferences } from '../../../settings/index.ts';
import {
  isCustomWorkbench,
  useNavigationActions,
  useNavigationState,
  type CustomWorkbenchView,
} from '../../../workbench/navigation/index.ts';
import { displayableTools, type ToolAvailability } from '../api/availability.ts';
import { readFavourites, toggledFavourites, writeFavourites } from '../api/favourites.ts';
import { firePixel } from '../api/pixel.ts';
import { buildRegistry, isOpenable, type ToolRegistry, type ToolRegistryEntry } from '../api/registry.ts';
import { rankTools, type RankedTool } from '../api/search.ts';
import { selectTool, type LeftPanelView, type ToolPanelMode } from '../api/selection.ts';
import { FORM_FILL_TOOL, READ_TOOL } from '../api/toolTable.ts';
import { resolveToolFromLocation, urlForTool } from '../api/urlPaths.ts';
import { useToolAvailability } from '../hooks/useToolAvailability.ts';

export interface ToolWorkflowValue {
  /** The tools shown (all, or the available ones when unavailable tools are hidden), by id. */
  toolRegistry: Record<string, ToolRegistryEntry>;
  toolAvailability: ToolAvailability;
  selectedToolKey: string | null;
  selectedTool: ToolRegistryEntry | null;
  getSelectedTool(id: string | null): ToolRegistryEntry | null;
  handleToolSelect(id: string): void;
  handleBackToTools(): void;
  handleReaderToggle(): void;
  searchQuery: string;
  setSearchQuery(query: string): void;
  filteredTools: RankedTool<ToolRegistryEntry>[];
  favoriteTools: string[];
  toggleFavorite(id: string): void;
  isFavorite(id: string): boolean;
  leftPanelView: LeftPanelView;
  setLeftPanelView(view: LeftPanelView): void;
  readerMode: boolean;
  toolPanelMode: ToolPanelMode;
  setToolPanelMode(mode: ToolPanelMode): void;
  registerToolReset(id: string, reset: () => void): () => void;
  resetTool(id: string): void;
  previewFile: File | null;
  setPreviewFile(file: File | null): void;
  registerCustomWorkbenchView(view: CustomWorkbenchView): void;
  unregisterCustomWorkbenchView(id: string): void;
  setCustomWorkbenchViewData(id: string, data: unknown): void;
}

const RegistryContext = createContext<ToolRegistry | null>(null);
const WorkflowContext = createContext<ToolWorkflowValue | null>(null);

/** The registry with the page's texts, rebuilt when the language changes. */
export function ToolRegistryProvider({ children }: { children: ReactNode }) {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const registry = useMemo(
    () => buildRegistry({ t: (key) => t(key), exists: (key) => i18n.exists(key) }),
    // The texts change with the language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [language, t, i18n],
  );
  return <RegistryContext.Provider value={registry}>{children}</RegistryContext.Provider>;
}

export function useToolRegistry(): ToolRegistry {
  const value = useContext(RegistryContext);
  if (!value) throw new Error('useToolRegistry must be used within a ToolRegistryProvider');
  return value;
}

export function useToolWorkflow(): ToolWorkflowValue {
  const value = useContext(WorkflowContext);
  if (!value) throw new Error('useToolWorkflow must be used within a ToolWorkflowProvider');
  return value;
}

/** A history entry the router in the page also understands. */
function pushPath(url: string): void {
  const state = window.history.state as { idx?: unknown } | null;
  const index = typeof state?.idx === 'number' ? state.idx + 1 : 0;
  window.history.pushState({ usr: null, key: Math.random().toString(36).slice(2, 10), idx: index }, '', url);
}

function currentPath(): string {
  return `${window.location.pathname}${window.location.search}${window.location.hash}`;
}

function WorkflowState({ children }: { children: ReactNode }) {
  const registry = useToolRegistry();
  const { preferences, service: preferenceService } = usePreferences();
  const navigation = useNavigationState();
  const actions = useNavigationActions();
  const availability = useToolAvailability(registry.allTools);
  const [searchQuery, setSearchQuery] = useState('');
  const [leftPanelView, setLeftPanelView] = useState<LeftPanelView>('toolPicker');
  const [readerMode, setReaderMode] = useState(false);
  const [toolPanelMode, setMode] = useState<ToolPanelMode>(preferences.defaultToolPanelMode);
  const [previewFile, setPreview] = useState<File | null>(null);
  const [favourites, setFavourites] = useState<string[]>(() => readFavourites());
  const resets = useRef(new Map<string, () => void>());

  const selectedToolKey = navigation.selectedTool;
  /** The tool of the start address, until it could be opened ('' when there is none). */
  const pendingStart = useRef<string | null>(null);
  const started = useRef(false);
  const isRegistered = useCallback((id: string) => registry.getToolById(id) !== null, [registry]);

  useEffect(() => {
    actions.setToolLookup({
      isKnownTool: isRegistered,
      workbenchOf: (id) => registry.getToolById(id)?.workbench,
      nameOf: (id) => registry.getToolById(id)?.name,
    });
    return () => actions.setToolLookup(null);
  }, [actions, registry, isRegistered]);

  const shown = useMemo(
    () => displayableTools(registry.allTools, availability, preferences.hideUnavailableTools),
    [registry, availability, preferences.hideUnavailableTools],
  );
  const toolRegistry = useMemo(() => Object.fromEntries(shown.map((tool) => [tool.id, tool])), [shown]);

  const customViewShowing = isCustomWorkbench(navigation.workbench);
  const { setToolAndWorkbench, setWorkbench } = actions;
  const handleToolSelect = useCallback(
    (id: string) => {
      pendingStart.current = null;
      const outcome = selectTool(id, {
        isRegistered,
        workbenchOf: (toolId) => registry.getToolById(toolId)?.workbench,
        availability,
        customViewShowing,
      });
      if (!outcome) return;
      setReaderMode(outcome.readerMode);
      if (outcome.leftPanelView) setLeftPanelView(outcome.leftPanelView);
      setSearchQuery('');
      setToolAndWorkbench(outcome.selectedTool, outcome.workbench);
    },
    [isRegistered, registry, availability, customViewShowing, setToolAndWorkbench],
  );

  const { setSelectedTool } = actions;
  const handleBackToTools = useCallback(() => {
    pendingStart.current = null;
    setLeftPanelView('toolPicker');
    setReaderMode(false);
    setSelectedTool(null);
  }, [setSelectedTool]);

  const handleReaderToggle = useCallback(() => {
    if (readerMode) {
      setReaderMode(false);
      setSelectedTool(null);
      setLeftPanelView('toolPicker');
    } else handleToolSelect(READ_TOOL);
  }, [readerMode, handleToolSelect, setSelectedTool]);

  // --- URL paths ------------------------------------------------------------
  const base = basePath();

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const location = window.location;
    firePixel(location.pathname);
    pendingStart.current = resolveToolFromLocation(location, base, isRegistered) ?? '';
  }, [base, isRegistered]);

  // The tool of the start address is opened once it can be (the server may still be starting).
  useEffect(() => {
    const id = pendingStart.current;
    if (id === null) return;
    if (id === '') {
      pendingStart.current = null;
      return;
    }
    if (availability[id]?.reason === 'backendNotReady') return;
    pendingStart.current = null;
    if (id !== selectedToolKey) handleToolSelect(id);
  }, [availability, handleToolSelect, selectedToolKey]);

  useEffect(() => {
    const onPop = () => {
      const location = window.location;
      firePixel(location.pathname);
      pendingStart.current = null;
      const id = resolveToolFromLocation(location, base, isRegistered);
      if (id !== null && id !== selectedToolKey) handleToolSelect(id);
      else if (id === null && selectedToolKey !== null) handleBackToTools();
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, [base, isRegistered, selectedToolKey, handleToolSelect, handleBackToTools]);

  useEffect(() => {
    if (!started.current || pendingStart.current !== null) return;
    if (selectedToolKey === READ_TOOL || selectedToolKey === FORM_FILL_TOOL) return;
    if (selectedToolKey !== null && !isRegistered(selectedToolKey)) {
      console.warn(`Tool ${selectedToolKey} not found in registry`);
      return;
    }
    const url = urlForTool(selectedToolKey, window.location, base);
    if (url === currentPath()) return;
    pushPath(url);
    firePixel(url);
  }, [selectedToolKey, isRegistered, base]);

  // --- the rest of the state -----------------------------------------------
  const toggleFavorite = useCallback((id: string) => {
    setFavourites((current) => {
      const next = toggledFavourites(current, id);
      writeFavourites(next);
      return next;
    });
  }, []);

  const setToolPanelMode = useCallback(
    (mode: ToolPanelMode) => {
      setMode(mode);
      preferenceService.set('defaultToolPanelMode', mode);
      preferenceService.set('hasSelectedToolPanelMode', true);
      if (mode === 'fullscreen') setLeftPanelView('toolPicker');
    },
    [preferenceService],
  );

  const registerToolReset = useCallback((id: string, reset: () => void) => {
    resets.current.set(id, reset);
    return () => {
      if (resets.current.get(id) === reset) resets.current.delete(id);
    };
  }, []);
  const resetTool = useCallback((id: string) => resets.current.get(id)?.(), []);

  const setPreviewFile = useCallback(
    (file: File | null) => {
      setPreview(file);
      if (file) setWorkbench('viewer');
    },
    [setWorkbench],
  );

  const filteredTools = useMemo(() => rankTools(shown, searchQuery), [shown, searchQuery]);
  const selectedTool = selectedToolKey ? registry.getToolById(selectedToolKey) : null;

  const value = useMemo<ToolWorkflowValue>(
    () => ({
      toolRegistry,
      toolAvailability: availability,
      selectedToolKey,
      selectedTool,
      getSelectedTool: (id) => (id ? registry.getToolById(id) : null),
      handleToolSelect,
      handleBackToTools,
      handleReaderToggle,
      searchQuery,
      setSearchQuery,
      filteredTools,
      favoriteTools: favourites,
      toggleFavorite,
      isFavorite: (id) => favourites.includes(id),
      leftPanelView,
      setLeftPanelView,
      readerMode,
      toolPanelMode,
      setToolPanelMode,
      registerToolReset,
      resetTool,
      previewFile,
      setPreviewFile,
      registerCustomWorkbenchView: actions.registerCustomWorkbenchView,
      unregisterCustomWorkbenchView: actions.unregisterCustomWorkbenchView,
      setCustomWorkbenchViewData: actions.setCustomWorkbenchViewData,
    }),
    [
      toolRegistry,
      availability,
      selectedToolKey,
      selectedTool,
      registry,
      handleToolSelect,
      handleBackToTools,
      handleReaderToggle,
      searchQuery,
      filteredTools,
      favourites,
      toggleFavorite,
      leftPanelView,
      readerMode,
      toolPanelMode,
      setToolPanelMode,
      registerToolReset,
      resetTool,
      previewFile,
      setPreviewFile,
      actions,
    ],
  );
  return <WorkflowContext.Provider value={value}>{children}</WorkflowContext.Provider>;
}

/** The tool catalogue's state: the registry, availability, the chosen tool, search, favourites and the panel. */
export function ToolWorkflowProvider({ children }: { children: ReactNode }) {
  return (
    <ToolRegistryProvider>
      <WorkflowState>{children}</WorkflowState>
    </ToolRegistryProvider>
  );
}

export { isOpenable };
