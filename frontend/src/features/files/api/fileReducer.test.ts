import { describe, expect, it } from 'vitest';
import { fileContextReducer, initialFileContextState, type FileContextAction } from './fileReducer.ts';
import type { FileContextState, QuorvaneFileStub } from './types.ts';

const stub = (id: string): QuorvaneFileStub => ({
  id,
  name: `${id}.pdf`,
  size: 1,
  type: 'application/pdf',
  lastModified: 1,
  quickKey: `${id}.pdf|1|1`,
  createdAt: 1,
  isLeaf: true,
  versionNumber: 1,
  originalFileId: id,
  toolHistory: [],
});

function stateWith(ids: string[], selected: string[] = [], pinned: string[] = []): FileContextState {
  return fileContextReducer(
    { ...initialFileContextState, pinnedFiles: new Set(pinned), ui: { ...initialFileContextState.ui, selectedFileIds: selected } },
    { type: 'ADD_FILES', payload: { quorvaneFileStubs: ids.map(stub) } },
  );
}

const view = (state: FileContextState) => ({ ids: state.files.ids, selected: state.ui.selectedFileIds });

describe('the file context reducer', () => {
  it.each<[string, FileContextState, FileContextAction, { ids: string[]; selected: string[] }]>([
    ['adds only new ids', stateWith(['a']), { type: 'ADD_FILES', payload: { quorvaneFileStubs: [stub('a'), stub('b')] } }, { ids: ['a', 'b'], selected: [] }],
    ['removes files and their selection', stateWith(['a', 'b'], ['b', 'a']), { type: 'REMOVE_FILES', payload: { fileIds: ['a'] } }, { ids: ['b'], selected: ['b'] }],
    ['reorders to the given ids that exist, selection in that order', stateWith(['a', 'b', 'c'], ['a', 'c']), { type: 'REORDER_FILES', payload: { orderedFileIds: ['c', 'x', 'a'] } }, { ids: ['c', 'a'], selected: ['c', 'a'] }],
    ['consume puts outputs first and selects them', stateWith(['a', 'b'], ['a', 'b']), { type: 'CONSUME_FILES', payload: { inputFileIds: ['a'], outputQuorvaneFileStubs: [stub('a2')] } }, { ids: ['a2', 'b'], selected: ['b', 'a2'] }],
    ['consume keeps a pinned input', stateWith(['a', 'b'], ['a'], ['a']), { type: 'CONSUME_FILES', payload: { inputFileIds: ['a'], outputQuorvaneFileStubs: [stub('a2')] } }, { ids: ['a2', 'a', 'b'], selected: ['a', 'a2'] }],
    ['undo swaps the roles', stateWith(['a2', 'b'], ['a2']), { type: 'UNDO_CONSUME_FILES', payload: { inputQuorvaneFileStubs: [stub('a')], outputFileIds: ['a2'] } }, { ids: ['a', 'b'], selected: ['a'] }],
    ['an unknown action changes nothing', stateWith(['a']), { type: 'NOPE' } as unknown as FileContextAction, { ids: ['a'], selected: [] }],
  ])('%s', (_name, state, action, expected) => {
    expect(view(fileContextReducer(state, action))).toEqual(expected);
  });

  it('updates known records only, and never replaces state it was given', () => {
    const state = stateWith(['a']);
    const updated = fileContextReducer(state, { type: 'UPDATE_FILE_RECORD', payload: { id: 'a', updates: { isDirty: true, id: 'zzz' } } });
    expect(updated.files.byId.a).toMatchObject({ id: 'a', isDirty: true });
    expect(state.files.byId.a?.isDirty).toBeUndefined();
    expect(fileContextReducer(state, { type: 'UPDATE_FILE_RECORD', payload: { id: 'x', updates: {} } })).toBe(state);
  });

  it('keeps error marks unique and resets to the initial state', () => {
    let state = stateWith(['a']);
    for (const action of [
      { type: 'MARK_FILE_ERROR', payload: { fileId: 'a' } },
      { type: 'MARK_FILE_ERROR', payload: { fileId: 'a' } },
      { type: 'SET_PROCESSING', payload: { isProcessing: true, progress: 40 } },
    ] as FileContextAction[])
      state = fileContextReducer(state, action);
    expect([state.ui.errorFileIds, state.ui.isProcessing, state.ui.processingProgress]).toEqual([['a'], true, 40]);
    expect(fileContextReducer(state, { type: 'RESET_CONTEXT' })).toBe(initialFileContextState);
  });
});
