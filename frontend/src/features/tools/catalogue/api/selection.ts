// What choosing a tool does to the tool panel and the workbench.

import { FORM_FILL_TOOL, MULTI_TOOL, READ_TOOL } from './toolTable.ts';
import type { ToolAvailability } from './availability.ts';

export type LeftPanelView = 'toolPicker' | 'toolContent' | 'hidden' | 'tasks';
export type ToolPanelMode = 'sidebar' | 'fullscreen';

export interface SelectionContext {
  isRegistered(id: string): boolean;
  workbenchOf(id: string): 'viewer' | 'pageEditor' | undefined;
  availability: ToolAvailability;
  /** A custom view of a tool is what the workbench shows. */
  customViewShowing: boolean;
}

export interface SelectionOutcome {
  readerMode: boolean;
  leftPanelView: LeftPanelView | null;
  selectedTool: string | null;
  workbench: 'viewer' | 'pageEditor';
}

/** The outcome of choosing `id`, or null when the choice is ignored (an unavailable tool). */
export function selectTool(id: string, context: SelectionContext): SelectionOutcome | null {
  const special = id === READ_TOOL || id === MULTI_TOOL;
  if (!special && context.availability[id]?.available === false) return null;
  if (id === READ_TOOL) return { readerMode: true, leftPanelView: null, selectedTool: READ_TOOL, workbench: 'viewer' };
  if (id === MULTI_TOOL) {
    return { readerMode: false, leftPanelView: 'hidden', selectedTool: MULTI_TOOL, workbench: context.customViewShowing ? 'viewer' : 'pageEditor' };
  }
  const known = context.isRegistered(id) || id === FORM_FILL_TOOL;
  return {
    readerMode: false,
    leftPanelView: 'toolContent',
    selectedTool: known ? id : null,
    workbench: context.customViewShowing ? 'viewer' : (context.workbenchOf(id) ?? 'viewer'),
  };
}
