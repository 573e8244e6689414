// The workbench's navigation: which view is shown and which tool is chosen,
// the unsaved-changes guard and its dialog, the right rail's registry and the
// custom views tools register.
//
// For a view (file editor, page editor, viewer, custom views):
// - `useNavigationState()` / `useNavigationActions()` inside `NavigationProvider`.
//   Change views with `setWorkbench` (guarded) and run any other step that
//   would lose edits through `requestNavigation(step)`.
// - Report unsaved edits with `setHasUnsavedChanges(true)` and/or
//   `useUnsavedChangesChecker(fn)` (asked on each guarded change).
// - `useWorkbenchViewHandlers({ apply, export, discard, saveAsCopy })` while
//   mounted: "Save & Leave" runs `apply`, "Export & Continue" and the rail's
//   Export PDF run `export`, "Discard & Leave" runs `discard`; the viewer's
//   rail Save takes `saveAsCopy`. `apply` and `export` resolve true when done
//   and false when cancelled or failed (show the failure yourself): the user
//   leaves only after success.
// - `useRightRailButtons([...])` while mounted contributes rail buttons (ids
//   unique, fields as `RightRailButton`, `onClick` as the action); they update
//   in place and go away with the component. `useRightRail()` reads the whole
//   registry (registerButtons, unregisterButtons, setAction,
//   setAllRightRailButtonsDisabled, clear).
//
// Saving to disk (SaveDialog, LocalFileSave) is in features/files.

export { isCustomWorkbench, isValidWorkbench, DEFAULT_WORKBENCH } from './api/workbenchIds.ts';
export type { BaseWorkbench, CustomWorkbench, WorkbenchId } from './api/workbenchIds.ts';
export {
  NavigationService,
  initialNavigationState,
  type GuardChoice,
  type GuardOutcome,
  type NavigationOptions,
  type NavigationState,
  type NavigationStep,
  type ToolLookup,
  type WorkbenchViewHandlers,
} from './api/navigationService.ts';
export {
  RIGHT_RAIL_SECTIONS,
  RightRailRegistry,
  emptyRightRail,
  isRailButtonDisabled,
  railGroups,
  type RailGroup,
  type RightRailAction,
  type RightRailButton,
  type RightRailButtonWithAction,
  type RightRailRenderProps,
  type RightRailSection,
  type RightRailState,
} from './api/rightRail.ts';
export { CustomViewRegistry, type CustomViewEntry, type CustomWorkbenchView } from './api/customViews.ts';
export {
  NavigationProvider,
  useCustomWorkbenchViews,
  useNavigationActions,
  useNavigationState,
  useUnsavedChangesChecker,
  type NavigationActions,
  type NavigationProviderProps,
} from './components/NavigationProvider.tsx';
export {
  RightRailProvider,
  useRightRail,
  useRightRailActions,
  useRightRailButtons,
  type RightRailActions,
  type RightRailValue,
} from './components/RightRailProvider.tsx';
export { useWorkbenchViewHandlers } from './hooks/useWorkbenchViewHandlers.ts';
export { NARROW_LAYOUT_QUERY, useIsNarrowLayout } from './hooks/useNarrowLayout.ts';
