// The tool runner: what every tool screen is built from. A pure core (the
// run, the answer conversion, Content-Disposition, saving, undo) under thin
// hooks, and createToolFlow for the screen's fixed layout.

export { ToolType, initialOperationState } from './api/types.ts';
export type {
  CustomProcessorContext,
  CustomProcessorResult,
  OperationProgress,
  ToolOperationConfig,
  ToolOperationState,
} from './api/types.ts';
export { filenameFromContentDisposition } from './api/contentDisposition.ts';
export { convertAnswer } from './api/conversion.ts';
export {
  AllFilesFailedError,
  EmptyOutputError,
  OperationCancelledError,
  answerBodyText,
  errorTextOf,
  faultyIdsOf,
  isEmptyOutput,
  looksLikePdf,
  stemOf,
  type ToolAnswer,
} from './api/responses.ts';
export { processFiles, type ProcessFilesResult, type ToolHttp } from './api/processFiles.ts';
export {
  OFFLINE_TOAST_INTERVAL_MS,
  ToolOperationController,
  undoFailureReason,
  type RunnerDeps,
  type RunnerFiles,
  type UndoRecord,
} from './api/operationController.ts';
export {
  defaultNameFor,
  filtersForFile,
  folderSaveNames,
  numberedName,
  saveDownload,
  saveOne,
  saveToFolder,
  type SaveOutcome,
  type SaveServices,
  type SaveTarget,
} from './api/savePlanner.ts';
export { saveResults, defaultSaveServices } from './api/saveResults.ts';
export {
  AVAILABILITY_TABLE_PATH,
  ENDPOINT_ENABLED_PATH,
  EndpointAvailability,
  JWT_AVAILABLE_EVENT,
  type EndpointStatus,
} from './api/endpointAvailability.ts';
export { endpointAvailability, toolHttp } from './api/services.ts';
export { unpackArchive, unzipResponseHandler } from './api/zipAnswers.ts';
export { boolText, formWithFiles, numberText, toolErrorMessage } from './api/forms.ts';
export { runnerText } from './api/texts.ts';
export { useBaseParameters, type BaseParameters, type BaseParametersOptions } from './hooks/useBaseParameters.ts';
export { useEndpointEnabled, type EndpointEnabledState } from './hooks/useEndpointEnabled.ts';
export { useToolOperation, useRunnerDeps, type ToolOperation } from './hooks/useToolOperation.ts';
export { useBaseTool, type BaseTool, type BaseToolOptions } from './hooks/useBaseTool.ts';
export { ToolHostProvider, useToolHost, type ToolHost } from './components/ToolHost.tsx';
export { ToolTooltip, type ToolTip, type ToolTooltipContent } from './components/ToolTooltip.tsx';
export {
  createToolFlow,
  type ExecuteButtonConfig,
  type FilesStepConfig,
  type ReviewStepConfig,
  type SettingsStepConfig,
  type ToolFlowConfig,
} from './components/ToolFlow.tsx';
export { useStandardFlowParts } from './hooks/useToolFlowParts.ts';
export { readPageSize, type PageDimensions } from './api/pageSize.ts';
export { usePageSize } from './hooks/usePageSize.ts';
