import { useMemo } from 'react';
import type { ExecuteButtonConfig, ReviewStepConfig } from '../components/ToolFlow.tsx';
import type { BaseTool } from './useBaseTool.ts';

/**
 * The run button and Review step most screens use: the button runs the tool
 * and is off while the parameters are invalid, too few files are selected or
 * the endpoint is not known to be on.
 */
export function useStandardFlowParts<P>(
  base: BaseTool<P>,
  { submitText, reviewTitle, extraDisabled = false }: { submitText: string; reviewTitle: string; extraDisabled?: boolean },
): { executeButton: ExecuteButtonConfig; review: ReviewStepConfig } {
  const { operation, params, hasFiles, endpointEnabled, hasResults, handleExecute, handleThumbnailClick, handleUndo, handleSave } = base;
  const valid = params.validateParameters();
  return useMemo(
    () => ({
      executeButton: {
        text: submitText,
        onClick: () => void handleExecute(),
        disabled: !valid || !hasFiles || endpointEnabled !== true || extraDisabled,
      },
      review: {
        isVisible: hasResults,
        operation,
        title: reviewTitle,
        onFileClick: handleThumbnailClick,
        onUndo: () => void handleUndo(),
        onSave: () => void handleSave(),
      },
    }),
    [submitText, reviewTitle, extraDisabled, valid, hasFiles, endpointEnabled, hasResults, operation, handleExecute, handleThumbnailClick, handleUndo, handleSave],
  );
}
