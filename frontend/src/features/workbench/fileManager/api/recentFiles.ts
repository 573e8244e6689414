// The "Recent" list: the newest version of every stored chain.

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import type { FileId, QuorvaneFile, QuorvaneFileStub, VersionStore } from '../../../files/index.ts';

/** What the file manager needs of the file store. */
export interface RecentFileStore extends Pick<VersionStore, 'getAllQuorvaneFileStubs' | 'deleteQuorvaneFile' | 'markFileAsLeaf'> {
  getQuorvaneFile(id: FileId): Promise<QuorvaneFile | null>;
  updateThumbnail(id: FileId, thumbnail: string): Promise<boolean>;
}

/** The newest versions, most recently modified first; empty when the store cannot be read. */
export async function loadRecentFiles(store: Pick<RecentFileStore, 'getAllQuorvaneFileStubs'>): Promise<QuorvaneFileStub[]> {
  try {
    const all = await store.getAllQuorvaneFileStubs();
    return all.filter((stub) => stub.isLeaf).sort((a, b) => b.lastModified - a.lastModified);
  } catch (error) {
    console.error('Failed to load recent files:', errorMessage(error));
    return [];
  }
}
