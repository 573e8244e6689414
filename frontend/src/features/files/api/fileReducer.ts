import type { FileContextState, FileId, QuorvaneFileStub } from './types.ts';

export type FileContextAction =
  | { type: 'ADD_FILES'; payload: { quorvaneFileStubs: QuorvaneFileStub[] } }
  | { type: 'REMOVE_FILES'; payload: { fileIds: FileId[] } }
  | { type: 'UPDATE_FILE_RECORD'; payload: { id: FileId; updates: Partial<QuorvaneFileStub> } }
  | { type: 'REORDER_FILES'; payload: { orderedFileIds: FileId[] } }
  | { type: 'SET_SELECTED_FILES'; payload: { fileIds: FileId[] } }
  | { type: 'SET_SELECTED_PAGES'; payload: { pageNumbers: number[] } }
  | { type: 'CLEAR_SELECTIONS' }
  | { type: 'SET_PROCESSING'; payload: { isProcessing: boolean; progress: number } }
  | { type: 'SET_UNSAVED_CHANGES'; payload: { hasChanges: boolean } }
  | { type: 'MARK_FILE_ERROR'; payload: { fileId: FileId } }
  | { type: 'CLEAR_FILE_ERROR'; payload: { fileId: FileId } }
  | { type: 'CLEAR_ALL_FILE_ERRORS' }
  | { type: 'PIN_FILE'; payload: { fileId: FileId } }
  | { type: 'UNPIN_FILE'; payload: { fileId: FileId } }
  | { type: 'CONSUME_FILES'; payload: { inputFileIds: FileId[]; outputQuorvaneFileStubs: QuorvaneFileStub[] } }
  | { type: 'UNDO_CONSUME_FILES'; payload: { inputQuorvaneFileStubs: QuorvaneFileStub[]; outputFileIds: FileId[] } }
  | { type: 'RESET_CONTEXT' };

export const initialFileContextState: FileContextState = {
  files: { ids: [], byId: {} },
  pinnedFiles: new Set(),
  ui: {
    selectedFileIds: [],
    selectedPageNumbers: [],
    isProcessing: false,
    processingProgress: 0,
    hasUnsavedChanges: false,
    errorFileIds: [],
  },
};

/**
 * Takes `removed` out (unless pinned) and puts `added` (those not present)
 * at the front; the selection loses the removed and gains the added.
 */
function replaceFiles(state: FileContextState, removedIds: FileId[], added: QuorvaneFileStub[]): FileContextState {
  const leaving = new Set(removedIds.filter((id) => !state.pinnedFiles.has(id)));
  const byId = { ...state.files.byId };
  for (const id of leaving) delete byId[id];
  const remaining = state.files.ids.filter((id) => !leaving.has(id));
  const fresh = added.filter((stub) => !(stub.id in byId) && !remaining.includes(stub.id));
  const freshIds: FileId[] = [];
  for (const stub of fresh) {
    if (freshIds.includes(stub.id)) continue;
    byId[stub.id] = stub;
    freshIds.push(stub.id);
  }
  const selection = state.ui.selectedFileIds.filter((id) => !leaving.has(id));
  for (const id of freshIds) if (!selection.includes(id)) selection.push(id);
  return {
    ...state,
    files: { ids: [...freshIds, ...remaining], byId },
    ui: { ...state.ui, selectedFileIds: selection },
  };
}

export function fileContextReducer(state: FileContextState, action: FileContextAction): FileContextState {
  switch (action.type) {
    case 'ADD_FILES': {
      const byId = { ...state.files.byId };
      const ids = [...state.files.ids];
      for (const stub of action.payload.quorvaneFileStubs) {
        if (stub.id in byId) continue;
        byId[stub.id] = stub;
        ids.push(stub.id);
      }
      return ids.length === state.files.ids.length ? state : { ...state, files: { ids, byId } };
    }
    case 'REMOVE_FILES': {
      const removed = new Set(action.payload.fileIds);
      const byId = { ...state.files.byId };
      for (const id of removed) delete byId[id];
      return {
        ...state,
        files: { ids: state.files.ids.filter((id) => !removed.has(id)), byId },
        ui: { ...state.ui, selectedFileIds: state.ui.selectedFileIds.filter((id) => !removed.has(id)) },
      };
    }
    case 'UPDATE_FILE_RECORD': {
      const current = state.files.byId[action.payload.id];
      if (!current) return state;
      const updated = { ...current, ...action.payload.updates, id: current.id };
      return { ...state, files: { ...state.files, byId: { ...state.files.byId, [current.id]: updated } } };
    }
    case 'REORDER_FILES': {
      const given = action.payload.orderedFileIds.filter((id, i, all) => id in state.files.byId && all.indexOf(id) === i);
      const selected = new Set(state.ui.selectedFileIds);
      return {
        ...state,
        files: { ...state.files, ids: given },
        ui: { ...state.ui, selectedFileIds: given.filter((id) => selected.has(id)) },
      };
    }
    case 'SET_SELECTED_FILES':
      return { ...state, ui: { ...state.ui, selectedFileIds: [...action.payload.fileIds] } };
    case 'SET_SELECTED_PAGES':
      return { ...state, ui: { ...state.ui, selectedPageNumbers: [...action.payload.pageNumbers] } };
    case 'CLEAR_SELECTIONS':
      return { ...state, ui: { ...state.ui, selectedFileIds: [], selectedPageNumbers: [] } };
    case 'SET_PROCESSING':
      return {
        ...state,
        ui: { ...state.ui, isProcessing: action.payload.isProcessing, processingProgress: action.payload.progress },
      };
    case 'SET_UNSAVED_CHANGES':
      return { ...state, ui: { ...state.ui, hasUnsavedChanges: action.payload.hasChanges } };
    case 'MARK_FILE_ERROR':
      return state.ui.errorFileIds.includes(action.payload.fileId)
        ? state
        : { ...state, ui: { ...state.ui, errorFileIds: [...state.ui.errorFileIds, action.payload.fileId] } };
    case 'CLEAR_FILE_ERROR':
      return {
        ...state,
        ui: { ...state.ui, errorFileIds: state.ui.errorFileIds.filter((id) => id !== action.payload.fileId) },
      };
    case 'CLEAR_ALL_FILE_ERRORS':
      return { ...state, ui: { ...state.ui, errorFileIds: [] } };
    case 'PIN_FILE': {
      const pinned = new Set(state.pinnedFiles);
      pinned.add(action.payload.fileId);
      return { ...state, pinnedFiles: pinned };
    }
    case 'UNPIN_FILE': {
      const pinned = new Set(state.pinnedFiles);
      pinned.delete(action.payload.fileId);
      return { ...state, pinnedFiles: pinned };
    }
    case 'CONSUME_FILES':
      return replaceFiles(state, action.payload.inputFileIds, action.payload.outputQuorvaneFileStubs);
    case 'UNDO_CONSUME_FILES':
      return replaceFiles(state, action.payload.outputFileIds, action.payload.inputQuorvaneFileStubs);
    case 'RESET_CONTEXT':
      return initialFileContextState;
    default:
      return state;
  }
}
