import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useFileActions, useSelectedFiles, type QuorvaneFile } from '../../../files/index.ts';
import { useToolHost } from '../components/ToolHost.tsx';
import { saveResults } from '../api/saveResults.ts';
import type { RunnerDeps } from '../api/operationController.ts';
import type { ToolOperationConfig } from '../api/types.ts';
import { useBaseParameters, type BaseParameters, type BaseParametersOptions } from './useBaseParameters.ts';
import { useEndpointEnabled } from './useEndpointEnabled.ts';
import { useToolOperation, type ToolOperation } from './useToolOperation.ts';

export interface BaseToolOptions<P> {
  /** The tool id (session storage "previousMode" takes it when a result is previewed). */
  toolName: string;
  parameters: BaseParametersOptions<P>;
  operation: ToolOperationConfig<P>;
  minFiles?: number;
  /** Most tools go back to their defaults when files are first selected; some keep what was set. */
  keepParametersOnSelection?: boolean;
  /** For tests: services of the runner. */
  runnerDeps?: Partial<RunnerDeps>;
}

export interface BaseTool<P> {
  selectedFiles: QuorvaneFile[];
  params: BaseParameters<P>;
  operation: ToolOperation<P>;
  endpointEnabled: boolean | null;
  endpointLoading: boolean;
  hasFiles: boolean;
  hasResults: boolean;
  settingsCollapsed: boolean;
  handleExecute(): Promise<void>;
  handleThumbnailClick(file: File): void;
  handleSettingsReset(): void;
  handleUndo(): Promise<void>;
  handleSave(): Promise<void>;
}

const idsKey = (files: QuorvaneFile[]) =>
  files
    .map((file) => file.fileId)
    .sort()
    .join('|');

export function useBaseTool<P>({
  toolName,
  parameters: parameterOptions,
  operation: config,
  minFiles = 1,
  keepParametersOnSelection = false,
  runnerDeps,
}: BaseToolOptions<P>): BaseTool<P> {
  const host = useToolHost();
  const { selectedFiles } = useSelectedFiles();
  const { actions } = useFileActions();
  const params = useBaseParameters(parameterOptions);
  const operation = useToolOperation(config, runnerDeps);
  const { enabled, loading } = useEndpointEnabled(params.getEndpointName());
  const hasResults = operation.files.length > 0 || operation.downloadUrl !== null;
  const hasFiles = selectedFiles.length >= minFiles;

  const { resetResults } = operation;
  const { onPreviewFile } = host;
  const clearResults = useCallback(() => {
    resetResults();
    onPreviewFile(null);
  }, [resetResults, onPreviewFile]);

  // Any change of a parameter clears the results and the preview.
  const parameters = params.parameters;
  const firstParameters = useRef(true);
  useEffect(() => {
    if (firstParameters.current) {
      firstParameters.current = false;
      return;
    }
    clearResults();
  }, [parameters, clearResults]);

  // A change of the selection clears them too, except the one that puts the
  // results in place of their inputs. From no files to some, the parameters
  // go back to their defaults.
  const selectionKey = idsKey(selectedFiles);
  const previousSelection = useRef(selectionKey);
  const absorbNext = useRef(false);
  useEffect(() => {
    if (hasResults) absorbNext.current = true;
  }, [hasResults]);
  const { resetParameters } = params;
  useEffect(() => {
    const previous = previousSelection.current;
    if (previous === selectionKey) return;
    previousSelection.current = selectionKey;
    if (previous === '' && selectionKey !== '' && !keepParametersOnSelection) resetParameters();
    if (absorbNext.current) {
      absorbNext.current = false;
      return;
    }
    clearResults();
  }, [selectionKey, clearResults, resetParameters, keepParametersOnSelection]);

  const { executeOperation, undoOperation } = operation;
  const handleExecute = useCallback(async () => {
    absorbNext.current = false;
    await executeOperation(parameters, selectedFiles);
  }, [executeOperation, parameters, selectedFiles]);

  const handleThumbnailClick = useCallback(
    (file: File) => {
      onPreviewFile(file);
      try {
        sessionStorage.setItem('previousMode', toolName);
      } catch {
        // Only a convenience.
      }
    },
    [onPreviewFile, toolName],
  );

  const handleUndo = useCallback(async () => {
    absorbNext.current = true;
    await undoOperation();
    onPreviewFile(null);
  }, [undoOperation, onPreviewFile]);

  const operationState = operation;
  const handleSave = useCallback(async () => {
    await saveResults(operationState, {
      getFile: (id) => actions.getFile(id),
      getStub: (id) => actions.getQuorvaneFileStub(id),
      updateStub: (id, updates) => actions.updateQuorvaneFileStub(id, updates),
    });
  }, [operationState, actions]);

  useEffect(() => {
    if (!host.registerToolReset) return;
    return host.registerToolReset(toolName, () => {
      clearResults();
      resetParameters();
    });
  }, [host, toolName, clearResults, resetParameters]);

  const { onComplete, onError } = host;
  const doneFiles = operation.outputFileIds ? operation.files : null;
  useEffect(() => {
    if (doneFiles) onComplete?.(doneFiles);
  }, [doneFiles, onComplete]);
  const error = operation.errorMessage;
  useEffect(() => {
    if (error) onError?.(error);
  }, [error, onError]);

  return useMemo(
    () => ({
      selectedFiles,
      params,
      operation,
      endpointEnabled: enabled,
      endpointLoading: loading,
      hasFiles,
      hasResults,
      settingsCollapsed: !hasFiles || hasResults,
      handleExecute,
      handleThumbnailClick,
      handleSettingsReset: clearResults,
      handleUndo,
      handleSave,
    }),
    [selectedFiles, params, operation, enabled, loading, hasFiles, hasResults, handleExecute, handleThumbnailClick, clearResults, handleUndo, handleSave],
  );
}
