import { Center, Image, Stack } from '@mantine/core';
import { OpenFileRow, useFileActions, useFileState } from '../../files/index.ts';
import { useNavigationState } from '../navigation/index.ts';

/** The viewer's place: until the viewer lands, the shown file's name and picture. */
export function ViewerSlot() {
  const { selectors } = useFileState();
  const { actions } = useFileActions();
  const { activeFileIndex } = useNavigationState();
  const stubs = selectors.getQuorvaneFileStubs();
  const stub = stubs[activeFileIndex] ?? stubs[0];
  if (!stub) return null;
  return (
    <Center h="100%" data-testid="viewer-slot" data-file-id={stub.id}>
      <Stack align="center" gap="md" data-testid="open-files">
        {stub.thumbnailUrl && <Image src={stub.thumbnailUrl} alt="" mah="60vh" w="auto" fit="contain" data-testid="viewer-slot-picture" />}
        <OpenFileRow stub={stub} onUnlock={() => actions.openEncryptedUnlockPrompt(stub.id)} />
      </Stack>
    </Center>
  );
}
