// How files chosen in the file manager reach the workbench: new files are
// added to the file context, stored ones re-opened, and either way they join
// the selection. A custom handler (the page editor inserting after a page)
// takes them instead.

import { createQuickKey, type FileContextService, type FileId, type QuorvaneFileStub } from '../../../files/index.ts';
import type { RecentFileStore } from './recentFiles.ts';

export type FileIntakePort = Pick<
  FileContextService,
  'addFiles' | 'addQuorvaneFileStubs' | 'getQuorvaneFileStubs' | 'getState' | 'setSelectedFiles'
>;

export type CustomFileHandler = (files: File[], insertAfterPage?: number) => void | Promise<void>;

function unionSelection(port: FileIntakePort, ids: FileId[]): void {
  const selection = [...port.getState().ui.selectedFileIds];
  for (const id of ids) if (!selection.includes(id)) selection.push(id);
  port.setSelectedFiles(selection);
}

/** Adds files from disk and selects them, including those that were open already. */
export async function addUploadedFiles(files: File[], port: FileIntakePort): Promise<void> {
  await port.addFiles(files, { selectFiles: true });
  const keys = new Set(files.map((file) => createQuickKey(file)));
  const ids = port
    .getQuorvaneFileStubs()
    .filter((stub) => keys.has(createQuickKey(stub)))
    .map((stub) => stub.id);
  unionSelection(port, ids);
}

/** Re-opens stored records and selects them. */
export async function reopenStoredFiles(stubs: QuorvaneFileStub[], port: FileIntakePort): Promise<void> {
  await port.addQuorvaneFileStubs(stubs, { selectFiles: true });
  const open = new Set(port.getState().files.ids);
  unionSelection(
    port,
    stubs.map((stub) => stub.id).filter((id) => open.has(id)),
  );
}

/** The stored bytes of records, for a custom handler; records whose bytes are gone are left out. */
export async function loadStoredFiles(stubs: QuorvaneFileStub[], store: Pick<RecentFileStore, 'getQuorvaneFile'>): Promise<File[]> {
  const files = await Promise.all(stubs.map((stub) => store.getQuorvaneFile(stub.id)));
  return files.filter((file): file is NonNullable<typeof file> => file !== null);
}
