import { createContext, useContext, useMemo, useRef, type ReactNode } from 'react';
import { basePath } from '../../../../lib/basePath.ts';
import { safeErrorMessage } from '../../../../lib/logs/masking.ts';
import { useFileActions } from '../../../files/index.ts';
import { useToolWorkflow } from '../../../tools/catalogue/index.ts';
import { useFilesModalContext } from '../../../workbench/fileManager/index.ts';
import { useNavigationActions } from '../../../workbench/index.ts';
import { WorkbenchSnapshot, waitForElement } from '../api/tourWorkbench.ts';
import { tourSelector, type TourActions } from '../api/tourSteps.ts';

export const SAMPLE_PATH = '/samples/Sample.pdf';
export const SAMPLE_NAME = 'Sample.pdf';

const TourOrchestrationContext = createContext<TourActions | null>(null);

/** What the tour does to the workbench: over the file context, the files dialog, the navigation and the tool panel. */
export function TourOrchestrationProvider({ children }: { children: ReactNode }) {
  const { actions: files } = useFileActions();
  const filesModal = useFilesModalContext();
  const { setWorkbench } = useNavigationActions();
  const { handleBackToTools } = useToolWorkflow();
  const snapshot = useRef(new WorkbenchSnapshot());
  // The latest of the contexts' functions, for actions that outlive a render.
  const live = useRef({ filesModal, setWorkbench, handleBackToTools });
  live.current = { filesModal, setWorkbench, handleBackToTools };

  const value = useMemo<TourActions>(
    () => ({
      saveWorkbench: () => snapshot.current.save(files),
      restoreWorkbench: async () => {
        live.current.handleBackToTools();
        await snapshot.current.restore(files);
      },
      backToAllTools: () => live.current.handleBackToTools(),
      openFilesModal: () => live.current.filesModal.openFilesModal(),
      closeFilesModal: () => live.current.filesModal.closeFilesModal(),
      loadSample: async () => {
        live.current.filesModal.closeFilesModal();
        try {
          const response = await fetch(`${basePath()}${SAMPLE_PATH}`);
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          const blob = await response.blob();
          await files.addFiles([new File([blob], SAMPLE_NAME, { type: 'application/pdf' })]);
        } catch (error) {
          console.error('[tour] Could not load the sample file:', safeErrorMessage(error));
        }
        live.current.filesModal.closeFilesModal();
      },
      switchWorkbench: (view) => live.current.setWorkbench(view),
      selectFirstFile: () => {
        const checkbox = document.querySelector<HTMLElement>(tourSelector('file-card-checkbox'));
        if (checkbox && checkbox.getAttribute('data-selected') !== 'true') checkbox.click();
      },
      waitFor: async (selector, timeoutMs, intervalMs, visible = false) => {
        const found = await waitForElement(selector, { timeoutMs, intervalMs, visible });
        if (visible) {
          // Let the tour measure again once the element is laid out (or the wait gave up).
          window.dispatchEvent(new Event('resize'));
          requestAnimationFrame(() => window.dispatchEvent(new Event('resize')));
        }
        return found;
      },
    }),
    [files],
  );

  return <TourOrchestrationContext.Provider value={value}>{children}</TourOrchestrationContext.Provider>;
}

export function useTourOrchestration(): TourActions {
  const value = useContext(TourOrchestrationContext);
  if (!value) throw new Error('useTourOrchestration must be used within TourOrchestrationProvider');
  return value;
}
