import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { isInShell, listen } from '../../../lib/bridge/bridge.ts';
import { CLOSE_REQUESTED_EVENT } from '../../../lib/bridge/shellCommands.ts';
import { createCloseGuard } from '../api/closeGuard.ts';
import type { SaveResult } from '../api/desktopFiles.ts';
import { useDesktopFiles } from './DesktopFilesContext.tsx';
import { startOpenedFilesIntake } from '../api/openedFilesIntake.ts';
import { installSaveShortcut } from '../api/saveShortcut.ts';

const noSave = { saveToDisk: async (): Promise<SaveResult> => ({ status: 'failed', error: 'Saving is not available' }) };

/** The window-close guard and the save shortcut. */
export function DesktopFileHandlers() {
  const { t } = useTranslation();
  const { port, save } = useDesktopFiles();

  useEffect(() => {
    if (!isInShell()) return;
    const guard = createCloseGuard({ port, save: save ?? noSave, t });
    let remove: (() => void) | null = null;
    let active = true;
    void listen(CLOSE_REQUESTED_EVENT, () => void guard.onCloseRequested()).then((unlisten) => {
      if (active) remove = unlisten;
      else unlisten();
    });
    return () => {
      active = false;
      remove?.();
    };
  }, [port, save, t]);

  useEffect(() => {
    if (!port || !save) return;
    return installSaveShortcut(port, save);
  }, [port, save]);

  return null;
}

/** Takes the shell's opened files into the file context while it is mounted. */
export function OpenedFilesIntake() {
  const { port } = useDesktopFiles();
  useEffect(() => {
    if (!port) return;
    const intake = startOpenedFilesIntake(port);
    return () => intake.stop();
  }, [port]);
  return null;
}
