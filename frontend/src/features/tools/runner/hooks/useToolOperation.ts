import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { backendService } from '../../../backend/index.ts';
import { generateThumbnailForFile } from '../../../engines/index.ts';
import { generateProcessedFile, useFileActions } from '../../../files/index.ts';
import { ToolOperationController, type RunnerDeps } from '../api/operationController.ts';
import { offlineNotice, toolHttp } from '../api/services.ts';
import type { ToolOperationConfig, ToolOperationState } from '../api/types.ts';
import type { QuorvaneFile } from '../../../files/index.ts';

export interface ToolOperation<P> extends ToolOperationState {
  executeOperation(parameters: P, selectedFiles: QuorvaneFile[]): Promise<void>;
  resetResults(): void;
  clearError(): void;
  cancelOperation(): void;
  undoOperation(): Promise<void>;
  controller: ToolOperationController<P>;
}

/** The services a screen's runs use; tests hand in their own. */
export function useRunnerDeps(overrides?: Partial<RunnerDeps>): RunnerDeps {
  const { actions } = useFileActions();
  return useMemo(
    () => ({
      http: toolHttp,
      files: actions,
      backend: backendService,
      thumbnailFor: generateThumbnailForFile,
      processedFileFor: generateProcessedFile,
      toast: showToast,
      events: window,
      now: Date.now,
      offlineNotice,
      ...overrides,
    }),
    // The overrides are fixed for the life of a screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [actions],
  );
}

/** One run at a time per screen, over the plain controller. */
export function useToolOperation<P>(config: ToolOperationConfig<P>, deps?: Partial<RunnerDeps>): ToolOperation<P> {
  const runnerDeps = useRunnerDeps(deps);
  const [controller] = useState(() => new ToolOperationController(config, runnerDeps));
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  // A screen that goes away stops its run: no answer arriving later is used.
  useEffect(() => () => controller.cancelOperation(), [controller]);
  return useMemo(
    () => ({
      ...state,
      executeOperation: controller.executeOperation,
      resetResults: controller.resetResults,
      clearError: controller.clearError,
      cancelOperation: controller.cancelOperation,
      undoOperation: controller.undoOperation,
      controller,
    }),
    [state, controller],
  );
}
