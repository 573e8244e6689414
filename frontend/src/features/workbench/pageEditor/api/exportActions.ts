// "Export Selected Pages", "Export PDF" and "Save Changes" over the edited
// document: plan, build, then save through the save service or replace the
// files in the workbench.

import type { SaveToDiskService } from '../../../files/index.ts';
import { lastNamePart } from '../../../files/zip/index.ts';
import { multitoolName, outputName, planParts, planSelected, zipName, type ExportPlanInput, type PlannedPart } from './exportPlan.ts';
import { buildParts, PageExportError, pdfFile, zipParts, type BuiltPart, type ExportSource } from './pdfExport.ts';

export interface ExportDeps {
  /** The save service; without one nothing can be saved. */
  save: SaveToDiskService | null;
  /** Where export sources come from: the open files. */
  source(fileId: string): ExportSource | undefined;
  /** Stores the outputs, then closes and deletes the inputs (all or nothing). */
  replaceWithNewFiles(inputIds: string[], outputs: File[]): Promise<string[]>;
}

export type ExportOutcome =
  | { status: 'saved'; path: string }
  | { status: 'cancelled' }
  | { status: 'skipped'; reason: string }
  | { status: 'failed'; error: string; key: string; values: Record<string, string | number> };

export type ApplyOutcome =
  | { status: 'applied'; fileIds: string[] }
  | { status: 'skipped'; reason: string }
  | { status: 'failed'; error: string; key: string; values: Record<string, string | number> };

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function failure(error: unknown): { status: 'failed'; error: string; key: string; values: Record<string, string | number> } {
  if (error instanceof PageExportError) return { status: 'failed', error: error.message, key: error.key, values: error.values };
  return { status: 'failed', error: messageOf(error), key: 'pageEditor.exportFailed', values: { message: messageOf(error) } };
}

function sourcesFor(parts: readonly PlannedPart[], deps: ExportDeps): Map<string, ExportSource> {
  const sources = new Map<string, ExportSource>();
  for (const part of parts) {
    for (const page of part.pages) {
      if (page.fileId === undefined || sources.has(page.fileId)) continue;
      const source = deps.source(page.fileId);
      if (source) sources.set(page.fileId, source);
    }
  }
  return sources;
}

/** Plans, or answers why there is nothing to export. */
function plan(make: () => PlannedPart[]): PlannedPart[] | { status: 'skipped'; reason: string } {
  try {
    return make();
  } catch (error) {
    console.warn(messageOf(error));
    return { status: 'skipped', reason: messageOf(error) };
  }
}

async function save(deps: ExportDeps, file: File): Promise<ExportOutcome> {
  if (!deps.save) throw new Error('Saving is not available');
  const result = await deps.save.saveToDisk(file, lastNamePart(file.name), null);
  if (result.status === 'failed') throw new Error(result.error);
  return result;
}

/** The selected pages, in document order, as one PDF through the save dialog. */
export async function exportSelectedPages(input: ExportPlanInput, selectedPageIds: readonly string[], deps: ExportDeps): Promise<ExportOutcome> {
  if (selectedPageIds.length === 0) return { status: 'skipped', reason: 'No pages selected' };
  const parts = plan(() => [planSelected(input, selectedPageIds)]);
  if (!Array.isArray(parts)) return parts;
  try {
    const [built] = await buildParts(parts, sourcesFor(parts, deps));
    return await save(deps, pdfFile(built!));
  } catch (error) {
    console.error('PDF export error:', messageOf(error));
    return failure(error);
  }
}

/** The whole document: one PDF, or a ZIP of its parts when split positions cut it. */
export async function exportAllPages(input: ExportPlanInput, deps: ExportDeps): Promise<ExportOutcome> {
  const parts = plan(() => planParts(input));
  if (!Array.isArray(parts)) return parts;
  try {
    const built = await buildParts(parts, sourcesFor(parts, deps));
    if (built.length === 1) return await save(deps, pdfFile(built[0]!));
    const bytes = await zipParts(built);
    const file = new File([bytes as BlobPart], zipName(lastNamePart(outputName(input))), {
      type: 'application/zip',
      lastModified: Date.now(),
    });
    return await save(deps, file);
  } catch (error) {
    console.error('Export failed:', messageOf(error));
    return failure(error);
  }
}

/**
 * Replaces the edited files by the result: every part is built and stored
 * before any input is closed or deleted. A failure changes nothing.
 */
export async function applyPageChanges(input: ExportPlanInput, inputFileIds: readonly string[], deps: ExportDeps): Promise<ApplyOutcome> {
  const parts = plan(() => planParts(input));
  if (!Array.isArray(parts)) return parts;
  let built: BuiltPart[];
  try {
    built = await buildParts(parts, sourcesFor(parts, deps));
  } catch (error) {
    console.error('Apply changes failed:', messageOf(error));
    return failure(error);
  }
  try {
    const files = built.map((part) => pdfFile({ ...part, name: multitoolName(part.name) }));
    return { status: 'applied', fileIds: await deps.replaceWithNewFiles([...inputFileIds], files) };
  } catch (error) {
    console.error('Apply changes failed:', messageOf(error));
    return { status: 'failed', error: messageOf(error), key: 'pageEditor.applyFailed', values: { message: messageOf(error) } };
  }
}
