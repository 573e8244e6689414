// The tool catalogue: the 28 tools, their availability, the picker with
// favourites and search, the full-screen catalogue, URL paths and the
// quick-access bar. The workbench shows `QuickAccessBar` and `ToolPanel`
// inside `ToolWorkflowProvider` (itself inside the workbench's
// NavigationProvider).

export { TOOL_TABLE, SUBCATEGORIES, SPLIT_ENDPOINTS, READ_TOOL, FORM_FILL_TOOL, MULTI_TOOL, type ToolDefinition } from './api/toolTable.ts';
export { buildRegistry, isOpenable, synonymsOf, type ToolRegistry, type ToolRegistryEntry } from './api/registry.ts';
export {
  DISABLED_PREFIX_KEYS,
  computeToolAvailability,
  disabledStateOf,
  displayableTools,
  toolAvailabilityOf,
  type DisabledState,
  type ToolAvailability,
  type ToolAvailabilityInfo,
} from './api/availability.ts';
export { fuzzyScore, normalise, rankTools, searchGroups, thresholdFor, type RankedTool } from './api/search.ts';
export { FAVOURITES_KEY, readFavourites, toggledFavourites, writeFavourites } from './api/favourites.ts';
export { aliasTable, resolveToolFromLocation, toolPath, urlForTool } from './api/urlPaths.ts';
export { firePixel } from './api/pixel.ts';
export { selectTool, type LeftPanelView, type ToolPanelMode } from './api/selection.ts';
export {
  ToolRegistryProvider,
  ToolWorkflowProvider,
  useToolRegistry,
  useToolWorkflow,
  type ToolWorkflowValue,
} from './components/ToolWorkflowProvider.tsx';
export { ToolPanel, FullscreenCatalogue, useFullscreenCatalogueShown, type ToolPanelProps } from './components/ToolPanel.tsx';
export { QuickAccessBar, type QuickAccessBarProps, type TasksBadge } from './components/QuickAccessBar.tsx';
export { useToolAvailability } from './hooks/useToolAvailability.ts';
