import { Box } from '@mantine/core';
import { useEffect } from 'react';
import { useFileState } from '../../files/index.ts';
import { useCustomWorkbenchViews, useNavigationActions, useNavigationState } from '../navigation/index.ts';
import { autoViewChange, shouldFallBackToViewer, shownView } from '../api/views.ts';
import { showViewer } from '../../engines/index.ts';
import { useAutoView } from '../hooks/useAutoView.ts';
import { LandingScreen } from './LandingScreen.tsx';
import { FileEditor } from '../fileEditor/index.ts';
import { PageEditor } from '../pageEditor/index.ts';
import { ViewerSlot } from './ViewerSlot.tsx';
import { ViewSwitch } from './ViewSwitch.tsx';

/** The central area: the view switch on top and the shown view (or the landing screen) below. */
export function Workbench() {
  const { workbench, selectedTool, pendingNavigation, showNavigationWarning } = useNavigationState();
  const { setWorkbench } = useNavigationActions();
  const { state } = useFileState();
  const customViews = useCustomWorkbenchViews();
  const fileCount = state.files.ids.length;
  const custom = customViews.find((entry) => entry.view.workbenchId === workbench && entry.data !== null);
  const navigationPending = pendingNavigation !== null || showNavigationWarning;

  useAutoView(fileCount);

  useEffect(() => {
    if (shouldFallBackToViewer({ workbench, customViewReady: custom !== undefined, navigationPending })) setWorkbench('viewer');
  }, [workbench, custom, navigationPending, setWorkbench]);

  const view = shownView({ workbench, fileCount, customViewReady: custom !== undefined });
  // The viewer is on screen, or will show the first file taken in: a file the
  // engine opens ahead is about to show there (see showViewer).
  const viewerNext =
    view === 'viewer' || (fileCount === 0 && autoViewChange({ previousCount: 0, count: 1, workbench, selectedTool })?.workbench === 'viewer');
  useEffect(() => (viewerNext ? showViewer() : undefined), [viewerNext]);
  let content;
  switch (view) {
    case 'custom': {
      const View = custom!.view.component;
      content = <View data={custom!.data} />;
      break;
    }
    case 'viewer':
      content = <ViewerSlot />;
      break;
    case 'pageEditor':
      content = <PageEditor />;
      break;
    case 'fileEditor':
      content = <FileEditor toolMode={selectedTool !== null} />;
      break;
    default:
      content = <LandingScreen />;
  }

  return (
    <Box className="workbench" data-testid="workbench" data-view={view}>
      {fileCount > 0 && (
        <div className="workbench-top">
          <ViewSwitch />
        </div>
      )}
      <div className="workbench-content">{content}</div>
    </Box>
  );
}
