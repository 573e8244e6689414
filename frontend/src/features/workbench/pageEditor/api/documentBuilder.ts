// Building the page editor's document from the open files, and keeping the
// user's edits when that document is built again (files added, closed,
// selected, or their page metadata arriving).

import type { EditorPage, PageDocument, PagePlace } from './types.ts';

/** What the builder needs of a file record. */
export interface BuildFile {
  id: string;
  name: string;
  processedFile?: {
    totalPages: number;
    pages: ReadonlyArray<{ pageNumber: number; thumbnail?: string; rotation?: number }>;
  };
  insertAfterPageId?: string;
}

export interface BuildInput {
  /** Ids of the open files in editor order. */
  fileOrder: readonly string[];
  files: Readonly<Record<string, BuildFile | undefined>>;
  selectedFileIds: readonly string[];
  /** The primary file's bytes, when known. */
  primaryFile?: File | null;
  /** The primary file's page count from a quick analysis, while it has no page metadata. */
  primaryPageCount?: number | null;
  /** The editor's current pages: when they have exactly the built ids, their order and fields win. */
  currentPages?: readonly EditorPage[] | null;
}

export function isPdfName(name: string): boolean {
  return name.toLowerCase().endsWith('.pdf');
}

export function withoutPdfExtension(name: string): string {
  return name.replace(/\.pdf$/i, '');
}

/** The files the editor works on: the PDFs in file order, the selected ones, and the primary file. */
export function filesInView(input: Pick<BuildInput, 'fileOrder' | 'files' | 'selectedFileIds'>): {
  inView: string[];
  selected: string[];
  primary: string | null;
} {
  const inView = input.fileOrder.filter((id) => {
    const file = input.files[id];
    return file !== undefined && isPdfName(file.name);
  });
  const chosen = new Set(input.selectedFileIds);
  const selected = inView.filter((id) => chosen.has(id));
  return { inView, selected, primary: selected[0] ?? inView[0] ?? null };
}

export function renumber(pages: readonly EditorPage[]): EditorPage[] {
  return pages.map((page, i) => (page.pageNumber === i + 1 ? page : { ...page, pageNumber: i + 1 }));
}

function documentName(inView: string[], selected: string[], files: BuildInput['files']): string {
  if (selected.length > 1) return selected.map((id) => withoutPdfExtension(files[id]!.name)).join(' + ');
  const only = selected.length === 1 ? selected[0] : inView.length === 1 ? inView[0] : undefined;
  return only !== undefined ? files[only]!.name : 'document.pdf';
}

function page(fields: Partial<EditorPage> & Pick<EditorPage, 'id' | 'originalPageNumber'>): EditorPage {
  return { pageNumber: 0, thumbnail: null, rotation: 0, selected: false, splitAfter: false, ...fields };
}

/** The pages a file contributes: its pages, bare pages of a known count, or one loading card. */
function pagesOfFile(file: BuildFile, isSelected: boolean): EditorPage[] {
  const id = file.id;
  if (!isSelected) return [page({ id: `${id}-placeholder`, originalFileId: id, originalPageNumber: 1, isPlaceholder: true })];
  const processed = file.processedFile;
  if (!processed) return [page({ id: `${id}-loading`, originalFileId: id, originalPageNumber: 1, isPlaceholder: true })];
  const count = Math.max(0, Math.floor(processed.totalPages));
  return Array.from({ length: count }, (_, i) => {
    const meta = processed.pages[i];
    return page({
      id: `${id}-${i + 1}`,
      originalFileId: id,
      originalPageNumber: i + 1,
      thumbnail: meta?.thumbnail ? meta.thumbnail : null,
      rotation: meta?.rotation ?? 0,
    });
  });
}

function sameIds(a: readonly EditorPage[], b: readonly EditorPage[]): boolean {
  if (a.length !== b.length) return false;
  const ids = new Set(a.map((p) => p.id));
  return ids.size === a.length && b.every((p) => ids.has(p.id));
}

/** The document of the files in view, or null when there is none. */
export function buildPageDocument(input: BuildInput): PageDocument | null {
  const { inView, selected, primary } = filesInView(input);
  if (primary === null) return null;
  const files = input.files;
  const base = { id: inView.join('-'), name: documentName(inView, selected, files), file: input.primaryFile ?? null };

  if (!files[primary]!.processedFile) {
    // Until the primary file's pages are known, as many placeholders as a quick look counted.
    if (input.primaryPageCount === undefined || input.primaryPageCount === null) return null;
    const count = Math.max(1, Math.floor(input.primaryPageCount));
    const pages = Array.from({ length: count }, (_, i) =>
      page({ id: `placeholder-${primary}-page-${i + 1}`, originalFileId: primary, originalPageNumber: i + 1, isPlaceholder: true }),
    );
    return { ...base, pages: renumber(pages), totalPages: count };
  }

  const chosen = new Set(selected);
  let pages: EditorPage[] = [];
  const inserted: BuildFile[] = [];
  for (const id of inView) {
    const file = files[id]!;
    if (file.insertAfterPageId !== undefined) inserted.push(file);
    else pages.push(...pagesOfFile(file, chosen.has(id)));
  }
  // Files inserted after a page follow it, in file order when several follow the same page.
  const afterPage = new Map<string, EditorPage[]>();
  for (const file of inserted) {
    const anchor = file.insertAfterPageId!;
    if (!pages.some((p) => p.id === anchor)) {
      pages.push(...pagesOfFile(file, chosen.has(file.id)));
      continue;
    }
    afterPage.set(anchor, [...(afterPage.get(anchor) ?? []), ...pagesOfFile(file, chosen.has(file.id))]);
  }
  if (afterPage.size > 0) pages = pages.flatMap((p) => [p, ...(afterPage.get(p.id) ?? [])]);

  if (input.currentPages && sameIds(input.currentPages, pages)) pages = [...input.currentPages];
  pages = renumber(pages);
  return { ...base, pages, totalPages: pages.length };
}

/** Pages the grid shows: real pages of selected files, and blank pages. */
export function visiblePages(pages: readonly EditorPage[], selectedFileIds: readonly string[]): EditorPage[] {
  const chosen = new Set(selectedFileIds);
  return pages.filter((p) => !p.isPlaceholder && (p.isBlankPage || (p.originalFileId !== undefined && chosen.has(p.originalFileId))));
}

/** Remembers, for every page, its index and the page before it. */
export function recordPlaces(places: Map<string, PagePlace>, pages: readonly EditorPage[]): void {
  pages.forEach((p, index) => places.set(p.id, { index, previousId: index === 0 ? null : pages[index - 1]!.id }));
}

/**
 * The edited pages after the files' document was built again: pages no
 * longer built go (blank pages and placeholders stay), pages that appeared
 * in this build are placed where they were last seen (pages never shown:
 * after the page built before them, else at their built index). Pages the user
 * deleted stay deleted: only pages new since the previous build come in.
 * When nothing of the edited pages or the previous build is still built,
 * the document was replaced and the built pages are taken as they are.
 */
export function mergeBuiltPages(
  edited: readonly EditorPage[],
  built: readonly EditorPage[],
  previousBuilt: readonly EditorPage[],
  places: ReadonlyMap<string, PagePlace>,
): EditorPage[] {
  const builtIds = new Set(built.map((p) => p.id));
  const editedIds = new Set(edited.map((p) => p.id));
  const previousIds = new Set(previousBuilt.map((p) => p.id));
  const shares = edited.some((p) => builtIds.has(p.id)) || previousBuilt.some((p) => builtIds.has(p.id));
  if (!shares) return renumber(built);

  const result = edited.filter((p) => builtIds.has(p.id) || p.isBlankPage || p.isPlaceholder);
  const arrivals = built
    .map((p, builtIndex) => ({ page: p, builtIndex }))
    .filter(({ page: p }) => !editedIds.has(p.id) && !previousIds.has(p.id))
    .map((entry) => ({ ...entry, order: places.get(entry.page.id)?.index ?? entry.builtIndex }))
    .sort((a, b) => a.order - b.order || a.builtIndex - b.builtIndex);

  /** Where the next page of a file goes once one of its pages took a placeholder's place. */
  const lastOfFile = new Map<string, string>();
  for (const { page: arriving, builtIndex } of arrivals) {
    const fileId = arriving.originalFileId;
    const followId = fileId !== undefined ? lastOfFile.get(fileId) : undefined;
    const follow = followId !== undefined ? result.findIndex((p) => p.id === followId) : -1;
    const placeholder =
      fileId !== undefined && !arriving.isPlaceholder
        ? result.findIndex((p) => p.isPlaceholder && p.originalFileId === fileId)
        : -1;
    // A page never shown is placed as it was built: after the page built before it.
    const remembered = places.get(arriving.id) ?? { index: builtIndex, previousId: builtIndex === 0 ? null : built[builtIndex - 1]!.id };
    if (follow >= 0) {
      result.splice(follow + 1, 0, arriving);
    } else if (placeholder >= 0) {
      result.splice(placeholder, 1, arriving);
    } else if (remembered.previousId === null) {
      result.unshift(arriving);
    } else if (result.some((p) => p.id === remembered.previousId)) {
      result.splice(result.findIndex((p) => p.id === remembered.previousId) + 1, 0, arriving);
    } else {
      result.splice(Math.min(remembered.index, result.length), 0, arriving);
    }
    if (fileId !== undefined && (follow >= 0 || placeholder >= 0)) lastOfFile.set(fileId, arriving.id);
  }
  // A placeholder that is no longer built has nothing to stand for once its file's pages are in.
  const filesWithPages = new Set(result.filter((p) => !p.isPlaceholder).map((p) => p.originalFileId));
  return renumber(result.filter((p) => !p.isPlaceholder || builtIds.has(p.id) || !filesWithPages.has(p.originalFileId)));
}
