// A small in-memory file context for the desktop handlers' tests.
import { vi } from 'vitest';
import { quickKeyOf, type DesktopFilePort, type DesktopFileRecord, type SaveResult } from '../features/files/index.ts';

export interface FakeFiles extends DesktopFilePort {
  records: DesktopFileRecord[];
  files: Map<string, File>;
  selection: string[];
  open(name: string, options?: { dirty?: boolean; path?: string | null; gone?: boolean }): DesktopFileRecord;
}

export function fakeFiles(): FakeFiles {
  const records: DesktopFileRecord[] = [];
  const files = new Map<string, File>();
  let next = 1;
  const port: FakeFiles = {
    records,
    files,
    selection: [],
    open(name, { dirty = false, path = null, gone = false } = {}) {
      const file = new File([name], name, { type: 'application/pdf' });
      const record = { id: `id-${next++}`, name, quickKey: quickKeyOf(file), isDirty: dirty, localFilePath: path };
      records.push(record);
      if (!gone) files.set(record.id, file);
      return record;
    },
    async addFiles(added) {
      return added.map((file) => {
        const record = { id: `id-${next++}`, name: file.name, quickKey: quickKeyOf(file), isDirty: false, localFilePath: null };
        records.push(record);
        files.set(record.id, file);
        return record;
      });
    },
    openFiles: () => records,
    selectedFiles: () => port.selection.map((id) => records.find((record) => record.id === id)!),
    getFile: (id) => files.get(id) ?? null,
    updateRecord(id, patch) {
      Object.assign(records.find((record) => record.id === id)!, patch);
    },
  };
  return port;
}

/** A save service answering from a script of results, one per call. */
export function scriptedSave(...results: SaveResult[]) {
  const saveToDisk = vi.fn(async (_file: File, _name: string, _path: string | null): Promise<SaveResult> => {
    return results.shift() ?? { status: 'saved', path: '/saved' };
  });
  return { saveToDisk };
}
