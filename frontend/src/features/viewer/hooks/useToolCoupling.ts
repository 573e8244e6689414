import { useEffect } from 'react';
import { useViewer } from '../context/ViewerContext.tsx';

/** The tools that edit annotations on the pages. */
export const ANNOTATION_TOOLS: readonly string[] = ['annotate', 'sign', 'addText', 'addImage'];
export const REDACT_TOOL = 'redact';
export const FORM_FILL_TOOL = 'formFill';

export function isAnnotationTool(tool: string | null | undefined): boolean {
  return !!tool && ANNOTATION_TOOLS.includes(tool);
}

/** The form provider a tool asks for: the document server while "formFill" is selected. */
export function formProviderFor(tool: string | null | undefined): 'server' | 'local' {
  return tool === FORM_FILL_TOOL ? 'server' : 'local';
}

/**
 * The selected tool decides the viewer's modes: the annotation tools switch
 * annotation editing and annotation mode on, "redact" switches manual
 * redaction on. Returns whether annotation editing is on.
 */
export function useToolCoupling(selectedTool: string | null): boolean {
  const { setAnnotationMode, registry } = useViewer();
  const editing = isAnnotationTool(selectedTool);
  useEffect(() => {
    setAnnotationMode(editing);
  }, [editing, setAnnotationMode]);
  const redacting = selectedTool === REDACT_TOOL;
  useEffect(() => {
    if (!redacting) return;
    const control = registry.getRedactionControl();
    if (control && !control.getState().isRedacting) control.enterManualRedaction();
  }, [redacting, registry]);
  return editing;
}
