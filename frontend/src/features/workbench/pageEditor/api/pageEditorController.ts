// One page-editor visit as a plain object: the edited document kept in step
// with the files, the commands and their history, and the page selection.

import {
  BulkSplitCommand,
  CommandHistory,
  DeletePagesCommand,
  EditorStore,
  InsertPageBreaksCommand,
  ReorderPagesCommand,
  RotatePagesCommand,
  ToggleSplitCommand,
  type Command,
} from './commands.ts';
import { mergeBuiltPages, recordPlaces, renumber } from './documentBuilder.ts';
import { moveTarget } from './gridLayout.ts';
import type { EditorPage, PageDocument, PagePlace } from './types.ts';

export class PageEditorController {
  readonly store = new EditorStore();
  readonly history: CommandHistory;
  private places = new Map<string, PagePlace>();
  private previousBuilt: EditorPage[] = [];
  private selectionMode = false;

  constructor(onUnsaved: (unsaved: boolean) => void) {
    this.history = new CommandHistory(onUnsaved);
  }

  isSelectionMode(): boolean {
    return this.selectionMode;
  }

  /** A new visit: nothing edited, nothing to undo. */
  reset(): void {
    this.places = new Map();
    this.previousBuilt = [];
    this.selectionMode = false;
    this.history.clear();
    this.store.update({ document: null, splitPositions: new Set(), selectedPageIds: [], pendingRotation: new Map() });
  }

  /** Takes in a newly built document, keeping the edits made so far. */
  applyBuilt(built: PageDocument | null): void {
    const state = this.store.getState();
    if (!built) {
      this.previousBuilt = [];
      if (state.document) this.store.update({ document: null });
      return;
    }
    if (!state.document) {
      const pages = renumber(built.pages);
      this.previousBuilt = built.pages;
      recordPlaces(this.places, pages);
      this.selectionMode = true;
      this.store.update({ document: { ...built, pages, totalPages: pages.length }, selectedPageIds: pages.map((p) => p.id) });
      return;
    }
    const pages = mergeBuiltPages(state.document.pages, built.pages, this.previousBuilt, this.places);
    this.previousBuilt = built.pages;
    const before = new Set(state.document.pages.map((p) => p.id));
    const arrived = pages.filter((p) => !before.has(p.id)).map((p) => p.id);
    const ids = new Set(pages.map((p) => p.id));
    const unchanged = pages.length === state.document.pages.length && arrived.length === 0 && pages.every((p, i) => p === state.document!.pages[i]);
    const sameMeta = built.id === state.document.id && built.name === state.document.name && built.file === state.document.file;
    if (unchanged && sameMeta) return;
    recordPlaces(this.places, pages);
    this.store.update({
      document: { ...built, pages, totalPages: pages.length },
      selectedPageIds: [...state.selectedPageIds.filter((id) => ids.has(id)), ...arrived],
    });
  }

  /** Remembers where the pages are now shown (after an edit). */
  rememberPlaces(): void {
    recordPlaces(this.places, this.store.pages());
  }

  private run(command: Command): void {
    this.history.execute(command);
    this.rememberPlaces();
  }

  undo = (): void => {
    if (this.history.undo()) this.rememberPlaces();
  };

  redo = (): void => {
    if (this.history.redo()) this.rememberPlaces();
  };

  private numbersOf(ids: readonly string[]): number[] {
    const byId = new Map(this.store.pages().map((p) => [p.id, p.pageNumber]));
    return ids.map((id) => byId.get(id)).filter((n): n is number => n !== undefined);
  }

  rotate(ids: readonly string[], direction: 'left' | 'right'): void {
    if (ids.length === 0) return;
    this.run(new RotatePagesCommand(this.store, [...ids], direction === 'right' ? 90 : -90));
  }

  deletePages(ids: readonly string[]): void {
    const numbers = this.numbersOf(ids);
    if (numbers.length === 0) return;
    this.run(new DeletePagesCommand(this.store, numbers));
  }

  toggleSplit(id: string): void {
    const [number] = this.numbersOf([id]);
    if (number === undefined) return;
    this.run(new ToggleSplitCommand(this.store, id, number));
  }

  bulkSplit(ids: readonly string[]): void {
    if (ids.length === 0) return;
    this.run(new BulkSplitCommand(this.store, ids));
  }

  insertPageBreaks(ids: readonly string[]): void {
    const numbers = this.numbersOf(ids);
    if (numbers.length === 0) return;
    this.run(new InsertPageBreaksCommand(this.store, numbers));
  }

  /**
   * Moves a page into a gap (0 before the first page, n after the last);
   * with `together` (ids, including the page), moves all of them in
   * document order.
   */
  movePage(id: string, gapIndex: number, together: readonly string[] = []): void {
    const pages = this.store.pages();
    const source = pages.find((p) => p.id === id);
    if (!source) return;
    const group = together.length > 1 && together.includes(id) ? pages.filter((p) => together.includes(p.id)) : [];
    const moving = group.map((p) => p.pageNumber - 1);
    if (group.length === 0 && (gapIndex === source.pageNumber - 1 || gapIndex === source.pageNumber)) return;
    this.run(new ReorderPagesCommand(this.store, source.pageNumber, moveTarget(gapIndex, moving), group.map((p) => p.pageNumber)));
  }

  /** Before the previous page (placeholders of files not shown are passed over). */
  moveLeft(id: string): void {
    const pages = this.store.pages();
    const index = pages.findIndex((p) => p.id === id);
    for (let i = index - 1; i >= 0; i--) {
      if (!pages[i]!.isPlaceholder) return this.movePage(id, i);
    }
  }

  /** After the next page. */
  moveRight(id: string): void {
    const pages = this.store.pages();
    const index = pages.findIndex((p) => p.id === id);
    if (index < 0) return;
    for (let i = index + 1; i < pages.length; i++) {
      if (!pages[i]!.isPlaceholder) return this.movePage(id, i + 1);
    }
  }

  // --- selection (not undoable) ---------------------------------------------

  setSelectedPageIds(ids: readonly string[]): void {
    this.selectionMode = true;
    this.store.update({ selectedPageIds: [...ids] });
  }

  togglePage(id: string): void {
    const selected = this.store.getState().selectedPageIds;
    this.setSelectedPageIds(selected.includes(id) ? selected.filter((other) => other !== id) : [...selected, id]);
  }

  /** Every page; with every page already selected, none. */
  selectAll(visibleIds: readonly string[]): void {
    const selected = new Set(this.store.getState().selectedPageIds);
    const all = visibleIds.length > 0 && visibleIds.every((id) => selected.has(id));
    this.setSelectedPageIds(all ? [] : visibleIds);
  }

  deselectAll(): void {
    this.store.update({ selectedPageIds: [] });
  }

  /** Selects the pages with the given numbers. */
  selectPageNumbers(numbers: readonly number[], visible: readonly EditorPage[]): void {
    const wanted = new Set(numbers);
    this.setSelectedPageIds(visible.filter((_, i) => wanted.has(i + 1)).map((p) => p.id));
  }

  /** "Close PDF": no files, nothing to undo, no selection, selection mode off. */
  closeAll(): void {
    this.reset();
  }
}
