import { OpenFileRow, useFileActions, useFileState } from '../../files/index.ts';
import { Viewer } from '../../viewer/index.ts';
import { useNavigationActions, useNavigationState } from '../navigation/index.ts';

/** The viewer's place: the shown file's row (with its unlock control) over the viewer. */
export function ViewerSlot() {
  const { selectors } = useFileState();
  const { actions } = useFileActions();
  const { activeFileIndex } = useNavigationState();
  const { setActiveFileIndex } = useNavigationActions();
  const stubs = selectors.getQuorvaneFileStubs();
  const stub = stubs[activeFileIndex] ?? stubs[0];
  if (!stub) return null;
  return (
    <div style={{ display: 'flex', flexDirection: 'column', height: '100%' }} data-testid="viewer-slot" data-file-id={stub.id}>
      <div data-testid="open-files" style={{ flex: 'none', padding: '0 0.5rem' }}>
        <OpenFileRow stub={stub} onUnlock={() => actions.openEncryptedUnlockPrompt(stub.id)} />
      </div>
      <div style={{ flex: 1, minHeight: 0, position: 'relative' }}>
        <Viewer sidebarsVisible={false} setSidebarsVisible={() => undefined} activeFileIndex={activeFileIndex} setActiveFileIndex={setActiveFileIndex} />
      </div>
    </div>
  );
}
