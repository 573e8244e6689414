// Which view the workbench shows and how it follows the number of open files.

import { isCustomWorkbench, type WorkbenchId } from '../navigation/index.ts';

/** The custom view that is shown even without open files. */
export const TEXT_EDITOR_WORKBENCH = 'custom:pdfTextEditor';
export const TEXT_EDITOR_TOOL = 'pdfTextEditor';

export type ShownView = 'landing' | 'viewer' | 'pageEditor' | 'fileEditor' | 'custom';

export interface ShownViewInput {
  workbench: WorkbenchId;
  fileCount: number;
  /** The current custom view is registered and has data. */
  customViewReady: boolean;
}

export function shownView({ workbench, fileCount, customViewReady }: ShownViewInput): ShownView {
  if (isCustomWorkbench(workbench) && customViewReady && (fileCount > 0 || workbench === TEXT_EDITOR_WORKBENCH)) return 'custom';
  if (fileCount === 0) return 'landing';
  if (workbench === 'fileEditor' || workbench === 'viewer' || workbench === 'pageEditor') return workbench;
  return 'landing';
}

/** A custom current view that lost its registration or data falls back to the viewer, unless a navigation is under way. */
export function shouldFallBackToViewer(input: { workbench: WorkbenchId; customViewReady: boolean; navigationPending: boolean }): boolean {
  return isCustomWorkbench(input.workbench) && !input.customViewReady && !input.navigationPending;
}

export interface AutoViewInput {
  previousCount: number;
  count: number;
  workbench: WorkbenchId;
  selectedTool: string | null;
}

export interface AutoViewChange {
  workbench?: WorkbenchId;
  activeFileIndex?: number;
}

/**
 * The automatic change when the number of open files changes: 0 → 1 shows
 * that file in the viewer, 0 → several the file editor, and a growing count
 * in the viewer shows the last file. Not while the PDF text editor is chosen.
 */
export function autoViewChange({ previousCount, count, workbench, selectedTool }: AutoViewInput): AutoViewChange | null {
  if (selectedTool === TEXT_EDITOR_TOOL || count === previousCount) return null;
  if (previousCount === 0 && count === 1) return { workbench: 'viewer', activeFileIndex: 0 };
  if (previousCount === 0 && count > 1) return { workbench: 'fileEditor' };
  if (workbench === 'viewer' && previousCount > 0 && count > previousCount) return { activeFileIndex: count - 1 };
  return null;
}
