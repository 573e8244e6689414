// The file manager's own state as a pure reducer: the source, the selection
// with its anchor, the search, and the histories shown. Files open in the
// workbench ("active") are never selected here.

import type { FileId, QuorvaneFileStub } from '../../../files/index.ts';

export type FileSource = 'recent' | 'local';

export interface FileManagerState {
  activeSource: FileSource;
  /** In the order the rows were selected. */
  selectedFileIds: FileId[];
  /** Index in the filtered list of the last plain click: the anchor of a shift-click. */
  lastClickedIndex: number | null;
  searchTerm: string;
  expandedFileIds: ReadonlySet<FileId>;
  /** File id → its ancestors, oldest first. */
  loadedHistoryFiles: ReadonlyMap<FileId, QuorvaneFileStub[]>;
}

export const initialFileManagerState: FileManagerState = {
  activeSource: 'recent',
  selectedFileIds: [],
  lastClickedIndex: null,
  searchTerm: '',
  expandedFileIds: new Set(),
  loadedHistoryFiles: new Map(),
};

export type FileManagerAction =
  | { type: 'source'; source: FileSource }
  | { type: 'search'; term: string }
  | { type: 'click'; fileId: FileId; index: number; shiftKey: boolean; filtered: QuorvaneFileStub[]; activeIds: ReadonlySet<FileId> }
  | { type: 'selectAll'; filtered: QuorvaneFileStub[]; activeIds: ReadonlySet<FileId> }
  | { type: 'select'; fileIds: FileId[] }
  | { type: 'expand'; fileId: FileId; history: QuorvaneFileStub[] }
  | { type: 'collapse'; fileId: FileId }
  | { type: 'forget'; fileIds: FileId[] }
  | { type: 'reset' };

/** Recent files whose name holds the search term, ignoring case; all of them without one. */
export function filterFiles(files: QuorvaneFileStub[], term: string): QuorvaneFileStub[] {
  const needle = term.trim().toLowerCase();
  if (needle === '') return files;
  return files.filter((file) => file.name.toLowerCase().includes(needle));
}

export function selectedFilesOf(files: QuorvaneFileStub[], selectedIds: FileId[]): QuorvaneFileStub[] {
  const selected = new Set(selectedIds);
  return files.filter((file) => selected.has(file.id));
}

function selectable(filtered: QuorvaneFileStub[], activeIds: ReadonlySet<FileId>): FileId[] {
  return filtered.filter((file) => !activeIds.has(file.id)).map((file) => file.id);
}

function click(state: FileManagerState, action: Extract<FileManagerAction, { type: 'click' }>): FileManagerState {
  const { fileId, index, shiftKey, filtered, activeIds } = action;
  if (activeIds.has(fileId)) return state;
  if (shiftKey && state.lastClickedIndex !== null) {
    const from = Math.min(state.lastClickedIndex, index);
    const to = Math.max(state.lastClickedIndex, index);
    const range = selectable(filtered.slice(from, to + 1), activeIds);
    const selection = [...state.selectedFileIds];
    for (const id of range) if (!selection.includes(id)) selection.push(id);
    return { ...state, selectedFileIds: selection };
  }
  const selection = state.selectedFileIds.includes(fileId)
    ? state.selectedFileIds.filter((id) => id !== fileId)
    : [...state.selectedFileIds, fileId];
  return { ...state, selectedFileIds: selection, lastClickedIndex: index };
}

function withoutIds(state: FileManagerState, ids: FileId[]): FileManagerState {
  const gone = new Set(ids);
  const histories = new Map<FileId, QuorvaneFileStub[]>();
  for (const [id, history] of state.loadedHistoryFiles) {
    if (!gone.has(id)) histories.set(id, history.filter((stub) => !gone.has(stub.id)));
  }
  return {
    ...state,
    selectedFileIds: state.selectedFileIds.filter((id) => !gone.has(id)),
    expandedFileIds: new Set(Array.from(state.expandedFileIds).filter((id) => !gone.has(id))),
    loadedHistoryFiles: histories,
  };
}

export function fileManagerReducer(state: FileManagerState, action: FileManagerAction): FileManagerState {
  switch (action.type) {
    case 'source':
      return { ...state, activeSource: action.source };
    case 'search':
      return { ...state, searchTerm: action.term };
    case 'click':
      return click(state, action);
    case 'selectAll': {
      const all = selectable(action.filtered, action.activeIds);
      const allSelected = all.length > 0 && all.every((id) => state.selectedFileIds.includes(id));
      return { ...state, selectedFileIds: allSelected ? [] : all, lastClickedIndex: null };
    }
    case 'select':
      return { ...state, selectedFileIds: action.fileIds };
    case 'expand': {
      const expanded = new Set(state.expandedFileIds);
      expanded.add(action.fileId);
      const histories = new Map(state.loadedHistoryFiles);
      histories.set(action.fileId, action.history);
      return { ...state, expandedFileIds: expanded, loadedHistoryFiles: histories };
    }
    case 'collapse': {
      const expanded = new Set(state.expandedFileIds);
      expanded.delete(action.fileId);
      return { ...state, expandedFileIds: expanded };
    }
    case 'forget':
      return withoutIds(state, action.fileIds);
    case 'reset':
      return {
        ...state,
        activeSource: 'recent',
        selectedFileIds: [],
        lastClickedIndex: null,
        searchTerm: '',
      };
  }
}
