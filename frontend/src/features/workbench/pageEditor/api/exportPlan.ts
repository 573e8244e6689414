// What an export writes: the edited pages with their final rotations, cut
// into parts at the split positions, with the names of the output files.

import { withoutPdfExtension } from './documentBuilder.ts';
import type { EditorPage } from './types.ts';

export interface PlannedPage {
  id: string;
  /** The source file; none for a blank page. */
  fileId?: string;
  /** The page number in the source file, from 1; -1 for a blank page. */
  sourcePageNumber: number;
  /** Position in the edited document, from 1 (for messages). */
  pageNumber: number;
  rotation: number;
  isBlankPage: boolean;
}

export interface PlannedPart {
  name: string;
  pages: PlannedPage[];
}

export interface ExportPlanInput {
  pages: readonly EditorPage[];
  pendingRotation: ReadonlyMap<string, number>;
  splitPositions: ReadonlySet<string>;
  /** The document's name (the one selected file's name, or the names joined). */
  documentName: string;
  /** File ids selected for the page editor, in editor order, with their names. */
  selectedFiles: ReadonlyArray<{ id: string; name: string }>;
}

export const NO_CONCRETE_PAGES = 'Export skipped: no concrete pages available after filtering placeholders.';

function normalise(degrees: number): number {
  const whole = Number.isFinite(degrees) ? Math.round(degrees) : 0;
  return ((whole % 360) + 360) % 360;
}

/** The page's own rotation plus what was added in the editor, within 0..359. */
export function finalRotation(rotation: number, pending: number): number {
  return (normalise(rotation) + normalise(pending)) % 360;
}

export function ensurePdfExtension(name: string): string {
  return /\.pdf$/i.test(name) ? name : `${name}.pdf`;
}

/** The output's name: the document's with one selected file, else "<first> (merged).pdf". */
export function outputName(input: Pick<ExportPlanInput, 'documentName' | 'selectedFiles'>): string {
  if (input.selectedFiles.length <= 1) return ensurePdfExtension(input.documentName || 'document.pdf');
  const first = input.selectedFiles[0];
  if (!first || first.name === '') return 'merged-document.pdf';
  return `${withoutPdfExtension(first.name)} (merged).pdf`;
}

/** "<name>_part_<k>.pdf" */
export function partName(name: string, k: number): string {
  return `${withoutPdfExtension(name)}_part_${k}.pdf`;
}

/** The name of a ZIP of the parts: the document's name with ".zip" for ".pdf". */
export function zipName(name: string): string {
  return `${withoutPdfExtension(name)}.zip`;
}

/** "_multitool" before the ".pdf" extension, which keeps its case. */
export function multitoolName(name: string): string {
  const match = /\.pdf$/i.exec(name);
  return match ? `${name.slice(0, match.index)}_multitool${match[0]}` : `${name}_multitool.pdf`;
}

/**
 * The parts of the document: cut after each split page (never after the
 * last), placeholders removed, empty parts dropped, numbered from 1. One
 * part keeps the output name. Throws when no concrete page is left.
 */
export function planParts(input: ExportPlanInput, onlyPageIds?: ReadonlySet<string>): PlannedPart[] {
  const name = outputName(input);
  const groups: EditorPage[][] = [[]];
  input.pages.forEach((page, index) => {
    groups[groups.length - 1]!.push(page);
    if (input.splitPositions.has(page.id) && index < input.pages.length - 1) groups.push([]);
  });
  const parts = groups
    .map((group) =>
      group
        .filter((page) => !page.isPlaceholder && (!onlyPageIds || onlyPageIds.has(page.id)))
        .map<PlannedPage>((page) => ({
          id: page.id,
          fileId: page.isBlankPage ? undefined : page.originalFileId,
          sourcePageNumber: page.isBlankPage ? -1 : page.originalPageNumber,
          pageNumber: page.pageNumber,
          rotation: finalRotation(page.rotation, input.pendingRotation.get(page.id) ?? 0),
          isBlankPage: page.isBlankPage === true,
        })),
    )
    .filter((pages) => pages.length > 0);
  if (parts.length === 0) throw new Error(NO_CONCRETE_PAGES);
  if (parts.length === 1) return [{ name, pages: parts[0]! }];
  return parts.map((pages, i) => ({ name: partName(name, i + 1), pages }));
}

/** The selected pages, in document order, as one part (split positions do not cut it). */
export function planSelected(input: ExportPlanInput, selectedPageIds: readonly string[]): PlannedPart {
  const wanted = new Set(selectedPageIds);
  const [part] = planParts({ ...input, splitPositions: new Set() }, wanted);
  return part!;
}
