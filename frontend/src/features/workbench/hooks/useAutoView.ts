import { useEffect, useRef } from 'react';
import { useNavigationActions, useNavigationState } from '../navigation/index.ts';
import { autoViewChange } from '../api/views.ts';

/** Follows the number of open files: see autoViewChange. */
export function useAutoView(fileCount: number): void {
  const { workbench, selectedTool } = useNavigationState();
  const { setWorkbench, setActiveFileIndex } = useNavigationActions();
  const previous = useRef(fileCount);
  useEffect(() => {
    const change = autoViewChange({ previousCount: previous.current, count: fileCount, workbench, selectedTool });
    previous.current = fileCount;
    if (!change) return;
    if (change.activeFileIndex !== undefined) setActiveFileIndex(change.activeFileIndex);
    if (change.workbench) setWorkbench(change.workbench);
    // Only a change of the count moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the view and tool are read at that moment
  }, [fileCount]);
}
