import type { TFunction } from 'i18next';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { MAIN_WINDOW, shellFacilities } from '../../../lib/bridge/shellCommands.ts';
import type { DesktopFilePort, DesktopFileRecord, SaveToDiskService } from './desktopFiles.ts';

export interface CloseGuardDeps {
  port: DesktopFilePort | null;
  save: SaveToDiskService;
  t: TFunction;
  facilities?: Pick<typeof shellFacilities, 'message' | 'destroyWindow'>;
}

function plural(count: number): string {
  return count > 1 ? 's' : '';
}

/**
 * Answers the window's close request: asks about unsaved files, saves them
 * when asked to, and destroys the window. A close counts as under way from
 * the first request until it ends, so a second request opens no second dialog.
 */
export function createCloseGuard({ port, save, t, facilities = shellFacilities }: CloseGuardDeps) {
  let underWay = false;
  let destroyed = false;

  async function destroy(): Promise<void> {
    try {
      await facilities.destroyWindow(MAIN_WINDOW);
      // The program is ending: the close stays under way.
      destroyed = true;
    } catch (error) {
      console.warn('[exit-warning] destroy failed', errorMessage(error));
    }
  }

  /** Saves every dirty file in turn; false when the close must stop. */
  async function saveAll(dirty: DesktopFileRecord[]): Promise<boolean> {
    let failed = 0;
    for (const record of dirty) {
      const file = port?.getFile(record.id) ?? null;
      if (!file) {
        failed += 1;
        continue;
      }
      let result;
      try {
        result = await save.saveToDisk(file, record.name, record.localFilePath);
      } catch (error) {
        result = { status: 'failed' as const, error: errorMessage(error) };
      }
      if (result.status === 'cancelled') return false;
      if (result.status === 'failed') {
        failed += 1;
        continue;
      }
      port?.updateRecord(record.id, { localFilePath: record.localFilePath ?? result.path, isDirty: false });
    }
    if (failed > 0) {
      await facilities
        .message(t('confirmCloseSaveFailed', { count: failed, plural: plural(failed) }), {
          title: t('confirmCloseSaveFailedTitle'),
          kind: 'error',
        })
        .catch((error: unknown) => console.warn('[exit-warning] dialog failed', errorMessage(error)));
      return false;
    }
    return true;
  }

  async function run(): Promise<void> {
    const dirty = (port?.openFiles() ?? []).filter((record) => record.isDirty);
    if (dirty.length === 0) {
      await destroy();
      return;
    }
    const saveLabel = t('confirmCloseSave');
    const discardLabel = t('confirmCloseDiscard');
    const cancelLabel = t('confirmCloseCancel');
    const list = dirty.map((record) => `• ${record.name}`).join('\n');
    const message = `${t('confirmCloseUnsavedList', { count: dirty.length, plural: plural(dirty.length) })}\n\n${list}`;
    const answer = await facilities.message(message, {
      title: t('confirmCloseUnsaved'),
      kind: 'warning',
      buttons: { yes: saveLabel, no: discardLabel, cancel: cancelLabel },
    });
    if (answer === discardLabel) {
      await destroy();
      return;
    }
    if (answer !== saveLabel) return;
    if (await saveAll(dirty)) await destroy();
  }

  return {
    isUnderWay: () => underWay,
    async onCloseRequested(): Promise<void> {
      if (underWay) return;
      underWay = true;
      try {
        await run();
      } catch (error) {
        console.warn('[exit-warning] close guard failed', errorMessage(error));
      }
      // A close that stopped without destroying the window is over.
      if (!destroyed) underWay = false;
    },
  };
}
