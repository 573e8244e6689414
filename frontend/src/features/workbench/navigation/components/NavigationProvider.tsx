import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { CustomViewRegistry, type CustomViewEntry } from '../api/customViews.ts';
import { NavigationService, type NavigationState, type ToolLookup } from '../api/navigationService.ts';
import { NavigationWarningModal } from './NavigationWarningModal.tsx';

/** The navigation actions; every one is stable for the life of the provider. */
export type NavigationActions = Pick<
  NavigationService,
  | 'setWorkbench'
  | 'setSelectedTool'
  | 'setToolAndWorkbench'
  | 'setHasUnsavedChanges'
  | 'registerUnsavedChangesChecker'
  | 'unregisterUnsavedChangesChecker'
  | 'showNavigationWarning'
  | 'requestNavigation'
  | 'confirmNavigation'
  | 'cancelNavigation'
  | 'clearToolSelection'
  | 'handleToolSelect'
  | 'setActiveFileIndex'
  | 'registerViewHandlers'
  | 'chooseInWarning'
  | 'toolNameOf'
> & {
  /** True when the flag is set or the shown view's checker answers yes. */
  hasUnsavedChanges: () => boolean;
  setToolLookup: (tools: ToolLookup | null) => void;
  registerCustomWorkbenchView: CustomViewRegistry['registerCustomWorkbenchView'];
  unregisterCustomWorkbenchView: CustomViewRegistry['unregisterCustomWorkbenchView'];
  setCustomWorkbenchViewData: CustomViewRegistry['setCustomWorkbenchViewData'];
};

interface NavigationContextValue {
  service: NavigationService;
  customViews: CustomViewRegistry;
  actions: NavigationActions;
}

const NavigationContext = createContext<NavigationContextValue | null>(null);

function actionsOf(service: NavigationService, customViews: CustomViewRegistry): NavigationActions {
  return {
    setWorkbench: service.setWorkbench,
    setSelectedTool: service.setSelectedTool,
    setToolAndWorkbench: service.setToolAndWorkbench,
    setHasUnsavedChanges: service.setHasUnsavedChanges,
    registerUnsavedChangesChecker: service.registerUnsavedChangesChecker,
    unregisterUnsavedChangesChecker: service.unregisterUnsavedChangesChecker,
    showNavigationWarning: service.showNavigationWarning,
    requestNavigation: service.requestNavigation,
    confirmNavigation: service.confirmNavigation,
    cancelNavigation: service.cancelNavigation,
    clearToolSelection: service.clearToolSelection,
    handleToolSelect: service.handleToolSelect,
    setActiveFileIndex: service.setActiveFileIndex,
    registerViewHandlers: service.registerViewHandlers,
    chooseInWarning: service.chooseInWarning,
    toolNameOf: service.toolNameOf,
    hasUnsavedChanges: () => service.hasUnsavedChanges(),
    setToolLookup: (tools) => service.setToolLookup(tools),
    registerCustomWorkbenchView: customViews.registerCustomWorkbenchView,
    unregisterCustomWorkbenchView: customViews.unregisterCustomWorkbenchView,
    setCustomWorkbenchViewData: customViews.setCustomWorkbenchViewData,
  };
}

export interface NavigationProviderProps {
  children: ReactNode;
  /** For tests: a service of the caller's own. */
  service?: NavigationService;
}

/** The workbench's navigation state, its guard dialog and the custom views registry. */
export function NavigationProvider({ children, service: given }: NavigationProviderProps) {
  const [service] = useState(
    () =>
      given ??
      new NavigationService({
        onHandlerError: (choice, error) => {
          console.error(`[Navigation] ${choice} failed:`, errorMessage(error));
          showToast({ alertType: 'error', title: errorMessage(error), durationMs: 5000 });
        },
      }),
  );
  const [customViews] = useState(() => new CustomViewRegistry());
  const value = useMemo(() => ({ service, customViews, actions: actionsOf(service, customViews) }), [service, customViews]);
  return (
    <NavigationContext.Provider value={value}>
      {children}
      <NavigationWarningModal />
    </NavigationContext.Provider>
  );
}

function useNavigationContext(hook: string): NavigationContextValue {
  const value = useContext(NavigationContext);
  if (!value) throw new Error(`${hook} must be used within NavigationProvider`);
  return value;
}

export function useNavigationState(): NavigationState {
  const { service } = useNavigationContext('useNavigationState');
  return useSyncExternalStore(service.subscribe, service.getState, service.getState);
}

export function useNavigationActions(): NavigationActions {
  return useNavigationContext('useNavigationActions').actions;
}

/** The registered custom views (with or without data). */
export function useCustomWorkbenchViews(): readonly CustomViewEntry[] {
  const { customViews } = useNavigationContext('useCustomWorkbenchViews');
  return useSyncExternalStore(customViews.subscribe, customViews.getViews, customViews.getViews);
}

/**
 * Registers the shown view's unsaved-changes checker while the calling
 * component is mounted; the latest function is asked each time.
 */
export function useUnsavedChangesChecker(checker: (() => boolean) | null): void {
  const { service } = useNavigationContext('useNavigationActions');
  const latest = useRef(checker);
  useEffect(() => {
    latest.current = checker;
  });
  const present = checker !== null;
  useEffect(() => {
    if (!present) return;
    service.registerUnsavedChangesChecker(() => latest.current?.() === true);
    return () => service.unregisterUnsavedChangesChecker();
  }, [service, present]);
}
