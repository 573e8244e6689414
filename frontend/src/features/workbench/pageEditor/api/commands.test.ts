// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  blankPageId,
  BulkSplitCommand,
  bulkSplitKind,
  CommandHistory,
  DeletePagesCommand,
  EditorStore,
  InsertPageBreaksCommand,
  ReorderPagesCommand,
  RotatePagesCommand,
  ToggleSplitCommand,
  type Command,
} from './commands.ts';
import { renumber } from './documentBuilder.ts';
import type { EditorPage } from './types.ts';

function setup(count = 5) {
  const pages: EditorPage[] = renumber(
    Array.from({ length: count }, (_, i) => ({
      id: `f-${i + 1}`,
      pageNumber: 0,
      originalFileId: 'f',
      originalPageNumber: i + 1,
      thumbnail: null,
      rotation: 0,
      selected: false,
      splitAfter: false,
    })),
  );
  const store = new EditorStore();
  store.update({ document: { id: 'f', name: 'f.pdf', file: null, pages, totalPages: count }, selectedPageIds: pages.map((p) => p.id) });
  const unsaved: boolean[] = [];
  const history = new CommandHistory((flag) => unsaved.push(flag));
  const order = () => store.pages().map((p) => p.id);
  return { store, history, unsaved, order };
}

/** Runs a command, checks undo restores the state before and redo the state after. */
function roundTrip(store: EditorStore, history: CommandHistory, command: Command) {
  const before = store.getState();
  history.execute(command);
  const after = store.getState();
  history.undo();
  expect(store.getState()).toEqual(before);
  history.redo();
  expect(store.getState()).toEqual(after);
  return after;
}

describe('page editor commands', () => {
  it('deletes pages, keeping the remaining selection and the splits that are not last', () => {
    const { store, history, order } = setup();
    store.update({ splitPositions: new Set(['f-2', 'f-3']), selectedPageIds: ['f-5', 'f-1', 'f-4'] });
    const command = new DeletePagesCommand(store, [4, 5]);
    expect(command.description).toBe('Delete 2 page(s)');
    const after = roundTrip(store, history, command);
    expect(order()).toEqual(['f-1', 'f-2', 'f-3']);
    expect(after.document!.totalPages).toBe(3);
    expect(after.selectedPageIds).toEqual(['f-1']);
    // f-3 is now the last page: its split goes.
    expect(Array.from(after.splitPositions)).toEqual(['f-2']);
  });

  it('deleting every page leaves an empty document that undo brings back', () => {
    const { store, history, unsaved } = setup(3);
    store.update({ splitPositions: new Set(['f-1']) });
    history.execute(new DeletePagesCommand(store, [1, 2, 3]));
    expect(store.getState().document).toMatchObject({ pages: [], totalPages: 0 });
    expect(store.getState().selectedPageIds).toEqual([]);
    expect(store.getState().splitPositions.size).toBe(0);
    expect(history.canUndo()).toBe(true);
    history.undo();
    expect(store.pages()).toHaveLength(3);
    expect(Array.from(store.getState().splitPositions)).toEqual(['f-1']);
    expect(unsaved).toEqual([true, false]);
  });

  it.each([
    ['Move Right on page 2 of 5', 2, 3, [], ['f-1', 'f-3', 'f-2', 'f-4', 'f-5']],
    ['Move Left on page 2', 2, 0, [], ['f-2', 'f-1', 'f-3', 'f-4', 'f-5']],
    ['a drop after the last page', 1, 5, [], ['f-2', 'f-3', 'f-4', 'f-5', 'f-1']],
    ['three selected pages to the front', 4, 0, [2, 4, 5], ['f-2', 'f-4', 'f-5', 'f-1', 'f-3']],
    ['selected pages without the source', 1, 3, [2, 4], ['f-2', 'f-3', 'f-1', 'f-4', 'f-5']],
  ])('reorders: %s', (_name, source, target, selected, expected) => {
    const { store, history, order } = setup();
    roundTrip(store, history, new ReorderPagesCommand(store, source, target, selected));
    expect(order()).toEqual(expected);
    expect(store.pages().map((p) => p.pageNumber)).toEqual([1, 2, 3, 4, 5]);
  });

  it('toggles a split and names the step', () => {
    const { store, history } = setup();
    const add = new ToggleSplitCommand(store, 'f-2', 2);
    expect(add.description).toBe('Add split at position 2');
    roundTrip(store, history, add);
    expect(store.getState().splitPositions.has('f-2')).toBe(true);
    expect(new ToggleSplitCommand(store, 'f-2', 2).description).toBe('Remove split at position 2');
  });

  it('rotating page 3 right twice and undoing once leaves it at +90', () => {
    const { store, history } = setup();
    const right = new RotatePagesCommand(store, ['f-3'], 90);
    expect(right.description).toBe('Rotate 1 page(s) right');
    history.execute(right);
    history.execute(new RotatePagesCommand(store, ['f-3'], 90));
    history.undo();
    expect(store.getState().pendingRotation.get('f-3')).toBe(90);
    expect(new RotatePagesCommand(store, ['a', 'b'], -90).description).toBe('Rotate 2 page(s) left');
  });

  it('page breaks after pages 1 and 3 of 3 give 1, blank, 2, 3, blank; redo inserts the same blank pages', () => {
    const { store, history, order } = setup(3);
    const command = new InsertPageBreaksCommand(store, [1, 3]);
    expect(command.description).toBe('Insert 2 page break(s)');
    roundTrip(store, history, command);
    const pages = store.pages();
    expect(pages.map((p) => (p.isBlankPage ? 'blank' : p.id))).toEqual(['f-1', 'blank', 'f-2', 'f-3', 'blank']);
    expect(pages[1]).toMatchObject({ originalPageNumber: -1, rotation: 0 });
    expect(new Set(order()).size).toBe(5);
  });

  it('blank-page ids stay unique within one millisecond', () => {
    const made = Array.from({ length: 50 }, () => blankPageId(1234));
    expect(new Set(made).size).toBe(50);
    expect(made[0]).toMatch(/^blank-1234-\d+$/);
  });

  it.each([
    ['adds to all when none has one', [], ['f-1', 'f-2', 'f-5'], 'Add 2 split(s)', ['f-1', 'f-2'], 'none'],
    ['completes when fewer have one', ['f-1'], ['f-1', 'f-2', 'f-3'], 'Add 2 split(s)', ['f-1', 'f-2', 'f-3'], 'partlySplit'],
    ['removes when more have one', ['f-1', 'f-2'], ['f-1', 'f-2', 'f-3'], 'Remove 2 split(s)', [], 'mostlySplit'],
    ['adds on a tie, the last page aside', ['f-1'], ['f-1', 'f-2', 'f-5'], 'Add 1 split(s)', ['f-1', 'f-2'], 'partlySplit'],
    ['removes all', ['f-1', 'f-4'], ['f-1', 'f-4'], 'Remove 2 split(s)', [], 'allSplit'],
  ])('bulk split %s', (_name, splits, selected, description, after, kind) => {
    const { store, history } = setup();
    store.update({ splitPositions: new Set(splits) });
    expect(bulkSplitKind(store.getState(), selected)).toBe(kind);
    const command = new BulkSplitCommand(store, selected);
    expect(command.description).toBe(description);
    roundTrip(store, history, command);
    expect(Array.from(store.getState().splitPositions).sort()).toEqual([...after].sort());
  });

  it('marks unsaved changes while there is anything to undo, and a new command empties redo', () => {
    const { store, history, unsaved } = setup();
    history.execute(new RotatePagesCommand(store, ['f-1'], 90));
    history.execute(new ToggleSplitCommand(store, 'f-1', 1));
    history.undo();
    expect(unsaved).toEqual([true, true]);
    history.undo();
    expect(unsaved.at(-1)).toBe(false);
    history.redo();
    expect(unsaved.at(-1)).toBe(true);
    expect(history.canRedo()).toBe(true);
    history.execute(new RotatePagesCommand(store, ['f-2'], -90));
    expect(history.canRedo()).toBe(false);
    expect(history.descriptions().undo).toEqual(['Rotate 1 page(s) right', 'Rotate 1 page(s) left']);
    history.clear();
    expect([history.canUndo(), history.canRedo(), history.undo()]).toEqual([false, false, false]);
  });
});
