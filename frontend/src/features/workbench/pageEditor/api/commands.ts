// The page editor's edits as undoable commands over one editor state.

import { renumber } from './documentBuilder.ts';
import type { EditorPage, PageDocument } from './types.ts';

export interface EditorState {
  document: PageDocument | null;
  /** Ids of the pages after which the document is split. */
  splitPositions: ReadonlySet<string>;
  /** Checked pages, in the order they were checked. */
  selectedPageIds: readonly string[];
  /** Degrees added by rotate commands, by page id. */
  pendingRotation: ReadonlyMap<string, number>;
}

export const emptyEditorState: EditorState = {
  document: null,
  splitPositions: new Set(),
  selectedPageIds: [],
  pendingRotation: new Map(),
};

/** The editor state with change notification. */
export class EditorStore {
  private state: EditorState = emptyEditorState;
  private readonly listeners = new Set<() => void>();

  getState = (): EditorState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  update(changes: Partial<EditorState>): void {
    this.state = { ...this.state, ...changes };
    for (const listener of Array.from(this.listeners)) listener();
  }

  pages(): EditorPage[] {
    return this.state.document?.pages ?? [];
  }

  setPages(pages: EditorPage[]): void {
    const document = this.state.document;
    if (!document) return;
    const numbered = renumber(pages);
    this.update({ document: { ...document, pages: numbered, totalPages: numbered.length } });
  }
}

export interface Command {
  readonly description: string;
  execute(): void;
  undo(): void;
}

/** Removes the pages with the given numbers; undo brings back document, splits and selection. */
export class DeletePagesCommand implements Command {
  readonly description: string;
  private before: EditorState | null = null;

  constructor(
    private readonly store: EditorStore,
    private readonly pageNumbers: readonly number[],
  ) {
    this.description = `Delete ${pageNumbers.length} page(s)`;
  }

  execute(): void {
    const state = this.store.getState();
    if (!state.document) return;
    this.before ??= state;
    const doomed = new Set(this.pageNumbers);
    const remaining = state.document.pages.filter((p) => !doomed.has(p.pageNumber));
    if (remaining.length === 0) {
      // Deleting every page leaves an empty document; it closes no file.
      this.store.update({ document: { ...state.document, pages: [], totalPages: 0 }, selectedPageIds: [], splitPositions: new Set() });
      return;
    }
    const pages = renumber(remaining);
    const ids = new Set(pages.map((p) => p.id));
    const lastId = pages[pages.length - 1]!.id;
    this.store.update({
      document: { ...state.document, pages, totalPages: pages.length },
      selectedPageIds: state.selectedPageIds.filter((id) => ids.has(id)),
      splitPositions: new Set(Array.from(state.splitPositions).filter((id) => ids.has(id) && id !== lastId)),
    });
  }

  undo(): void {
    if (!this.before) return;
    const { document, splitPositions, selectedPageIds } = this.before;
    this.store.update({ document, splitPositions, selectedPageIds });
  }
}

/**
 * Moves a page to a target index; with several selected pages including the
 * source, moves all of them (in selection order) to the target index of the
 * pages that remain.
 */
export class ReorderPagesCommand implements Command {
  readonly description = 'Reorder page(s)';
  private before: EditorPage[] | null = null;

  constructor(
    private readonly store: EditorStore,
    private readonly sourcePageNumber: number,
    private readonly targetIndex: number,
    private readonly selectedPageNumbers: readonly number[] = [],
  ) {}

  execute(): void {
    const pages = this.store.pages();
    this.before = pages;
    const sourceIndex = pages.findIndex((p) => p.pageNumber === this.sourcePageNumber);
    if (sourceIndex < 0) return;
    if (this.selectedPageNumbers.length > 1 && this.selectedPageNumbers.includes(this.sourcePageNumber)) {
      const moving = this.selectedPageNumbers
        .map((n) => pages.find((p) => p.pageNumber === n))
        .filter((p): p is EditorPage => p !== undefined);
      const movingIds = new Set(moving.map((p) => p.id));
      const rest = pages.filter((p) => !movingIds.has(p.id));
      const at = Math.max(0, Math.min(this.targetIndex, rest.length));
      this.store.setPages([...rest.slice(0, at), ...moving, ...rest.slice(at)]);
      return;
    }
    const rest = [...pages];
    const [source] = rest.splice(sourceIndex, 1);
    const target = sourceIndex < this.targetIndex ? this.targetIndex - 1 : this.targetIndex;
    rest.splice(Math.max(0, Math.min(target, rest.length)), 0, source!);
    this.store.setPages(rest);
  }

  undo(): void {
    if (this.before) this.store.setPages(this.before);
  }
}

export class ToggleSplitCommand implements Command {
  readonly description: string;
  private before: ReadonlySet<string> | null = null;

  constructor(
    private readonly store: EditorStore,
    private readonly pageId: string,
    pageNumber: number,
  ) {
    this.description = `${store.getState().splitPositions.has(pageId) ? 'Remove' : 'Add'} split at position ${pageNumber}`;
  }

  execute(): void {
    const splits = this.store.getState().splitPositions;
    this.before = splits;
    const next = new Set(splits);
    if (next.has(this.pageId)) next.delete(this.pageId);
    else next.add(this.pageId);
    this.store.update({ splitPositions: next });
  }

  undo(): void {
    if (this.before) this.store.update({ splitPositions: this.before });
  }
}

export class RotatePagesCommand implements Command {
  readonly description: string;
  private before: ReadonlyMap<string, number> | null = null;

  constructor(
    private readonly store: EditorStore,
    private readonly pageIds: readonly string[],
    private readonly degrees: 90 | -90,
  ) {
    this.description = `Rotate ${pageIds.length} page(s) ${degrees > 0 ? 'right' : 'left'}`;
  }

  execute(): void {
    const pending = this.store.getState().pendingRotation;
    this.before = pending;
    const next = new Map(pending);
    for (const id of this.pageIds) next.set(id, (next.get(id) ?? 0) + this.degrees);
    this.store.update({ pendingRotation: next });
  }

  undo(): void {
    if (this.before) this.store.update({ pendingRotation: this.before });
  }
}

let blankSequence = 0;

/** A new blank page's id: unique even when several are made within one millisecond. */
export function blankPageId(now: number = Date.now()): string {
  blankSequence += 1;
  return `blank-${now}-${blankSequence}`;
}

export function blankPage(id: string): EditorPage {
  return {
    id,
    pageNumber: 0,
    originalPageNumber: -1,
    thumbnail: null,
    rotation: 0,
    selected: false,
    splitAfter: false,
    isBlankPage: true,
  };
}

/** A blank page after each given page. Redo inserts the same pages again. */
export class InsertPageBreaksCommand implements Command {
  readonly description: string;
  private before: EditorPage[] | null = null;
  private blankIds: string[] | null = null;

  constructor(
    private readonly store: EditorStore,
    private readonly pageNumbers: readonly number[],
  ) {
    this.description = `Insert ${pageNumbers.length} page break(s)`;
  }

  execute(): void {
    const pages = this.store.pages();
    this.before = pages;
    const after = new Set(this.pageNumbers);
    const now = Date.now();
    this.blankIds ??= this.pageNumbers.map(() => blankPageId(now));
    const ids = this.blankIds;
    let used = 0;
    const next: EditorPage[] = [];
    for (const p of pages) {
      next.push(p);
      if (after.has(p.pageNumber) && used < ids.length) next.push(blankPage(ids[used++]!));
    }
    this.store.setPages(next);
  }

  undo(): void {
    if (this.before) this.store.setPages(this.before);
  }
}

/** The selected pages that can carry a split: all but the document's last page. */
function splittable(state: EditorState, pageIds: readonly string[]): string[] {
  const pages = state.document?.pages ?? [];
  const lastId = pages[pages.length - 1]?.id;
  const known = new Set(pages.map((p) => p.id));
  return pageIds.filter((id) => id !== lastId && known.has(id));
}

export type BulkSplitKind = 'none' | 'allSplit' | 'mostlySplit' | 'partlySplit';

/** How the selected pages stand: nothing eligible or none split, all split, more split than not, or fewer. */
export function bulkSplitKind(state: EditorState, pageIds: readonly string[]): BulkSplitKind {
  const eligible = splittable(state, pageIds);
  const withSplit = eligible.filter((id) => state.splitPositions.has(id)).length;
  if (eligible.length === 0 || withSplit === 0) return 'none';
  if (withSplit === eligible.length) return 'allSplit';
  return withSplit > eligible.length - withSplit ? 'mostlySplit' : 'partlySplit';
}

/** Splits after all selected pages, or removes them when more of those pages have one than not. */
export class BulkSplitCommand implements Command {
  readonly description: string;
  private readonly remove: boolean;
  private readonly eligible: string[];
  private before: ReadonlySet<string> | null = null;

  constructor(
    private readonly store: EditorStore,
    pageIds: readonly string[],
  ) {
    const state = store.getState();
    this.eligible = splittable(state, pageIds);
    const withSplit = this.eligible.filter((id) => state.splitPositions.has(id)).length;
    const without = this.eligible.length - withSplit;
    this.remove = withSplit > without;
    this.description = this.remove ? `Remove ${withSplit} split(s)` : `Add ${without} split(s)`;
  }

  execute(): void {
    const splits = this.store.getState().splitPositions;
    this.before = splits;
    const next = new Set(splits);
    for (const id of this.eligible) {
      if (this.remove) next.delete(id);
      else next.add(id);
    }
    this.store.update({ splitPositions: next });
  }

  undo(): void {
    if (this.before) this.store.update({ splitPositions: this.before });
  }
}

/** The undo and redo stacks; `onUnsaved` follows whether there is anything to undo. */
export class CommandHistory {
  private undoStack: Command[] = [];
  private redoStack: Command[] = [];
  private readonly listeners = new Set<() => void>();

  constructor(private readonly onUnsaved: (unsaved: boolean) => void) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(): void {
    for (const listener of Array.from(this.listeners)) listener();
  }

  execute(command: Command): void {
    command.execute();
    this.undoStack.push(command);
    this.redoStack = [];
    this.onUnsaved(true);
    this.changed();
  }

  undo(): boolean {
    const command = this.undoStack.pop();
    if (!command) return false;
    command.undo();
    this.redoStack.push(command);
    if (this.undoStack.length === 0) this.onUnsaved(false);
    this.changed();
    return true;
  }

  redo(): boolean {
    const command = this.redoStack.pop();
    if (!command) return false;
    command.execute();
    this.undoStack.push(command);
    this.onUnsaved(true);
    this.changed();
    return true;
  }

  canUndo = (): boolean => this.undoStack.length > 0;
  canRedo = (): boolean => this.redoStack.length > 0;

  /** Empties both stacks. */
  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
    this.changed();
  }

  descriptions(): { undo: string[]; redo: string[] } {
    return { undo: this.undoStack.map((c) => c.description), redo: this.redoStack.map((c) => c.description) };
  }
}
