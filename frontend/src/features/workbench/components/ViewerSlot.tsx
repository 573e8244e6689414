import { useNavigationActions, useNavigationState } from '../navigation/index.ts';
import { Viewer } from '../../viewer/index.ts';

/** The viewer's place: the viewer on the navigation's active file. */
export function ViewerSlot() {
  const { activeFileIndex } = useNavigationState();
  const { setActiveFileIndex } = useNavigationActions();
  return (
    <div style={{ position: 'relative', height: '100%' }} data-testid="viewer-slot">
      <Viewer sidebarsVisible={false} setSidebarsVisible={() => undefined} activeFileIndex={activeFileIndex} setActiveFileIndex={setActiveFileIndex} />
    </div>
  );
}
