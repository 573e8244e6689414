// Writing the planned parts as PDF files with pdf-lib, and a ZIP of several.

import { zip, type AsyncZippable } from 'fflate';
import { degrees, PDFDocument } from 'pdf-lib';
import { lastNamePart, uniqueEntryNames } from '../../../files/zip/index.ts';
import { ensurePdfExtension, type PlannedPart } from './exportPlan.ts';

/** An empty A4 page, in points. */
export const A4: readonly [number, number] = [595.28, 841.89];

export const PRODUCER = 'TevkPDF';

export interface ExportSource {
  /** The file's bytes; null when the file is no longer open. */
  file: Blob | null;
  name: string;
  /** The record says the file is password protected. */
  encrypted?: boolean;
}

/** Why an export could not be built; `key` and `values` give the text shown. */
export class PageExportError extends Error {
  constructor(
    message: string,
    readonly key: string,
    readonly values: Record<string, string | number> = {},
  ) {
    super(message);
    this.name = 'PageExportError';
  }
}

function sourceIds(parts: readonly PlannedPart[]): string[] {
  const ids = new Set<string>();
  for (const part of parts) for (const page of part.pages) if (!page.isBlankPage && page.fileId !== undefined) ids.add(page.fileId);
  return Array.from(ids);
}

/**
 * Loads every source once and checks every page before anything is built:
 * a password-protected source is refused; pages whose source is gone or
 * that lie outside it fail the export (with their count) instead of being
 * left out.
 */
async function loadSources(
  parts: readonly PlannedPart[],
  sources: ReadonlyMap<string, ExportSource>,
): Promise<Map<string, PDFDocument>> {
  const ids = sourceIds(parts);
  for (const id of ids) {
    const source = sources.get(id);
    if (source?.encrypted) {
      throw new PageExportError(`Source file ${id} is password protected`, 'pageEditor.exportEncrypted', { name: lastNamePart(source.name), fileId: id });
    }
  }
  const loaded = new Map<string, PDFDocument>();
  for (const id of ids) {
    const source = sources.get(id);
    if (!source?.file) continue;
    let document: PDFDocument;
    try {
      document = await PDFDocument.load(new Uint8Array(await source.file.arrayBuffer()), {
        ignoreEncryption: true,
        updateMetadata: false,
      });
    } catch (error) {
      console.error(`Failed to load source file ${id}:`, error instanceof Error ? error.message : String(error));
      continue;
    }
    if (document.isEncrypted) {
      throw new PageExportError(`Source file ${id} is password protected`, 'pageEditor.exportEncrypted', { name: lastNamePart(source.name), fileId: id });
    }
    loaded.set(id, document);
  }
  let missing = 0;
  for (const part of parts) {
    for (const page of part.pages) {
      if (page.isBlankPage) continue;
      const document = page.fileId !== undefined ? loaded.get(page.fileId) : undefined;
      if (!document) {
        console.error(`Cannot find source document for page ${page.pageNumber} (fileId: ${page.fileId ?? 'none'})`);
        missing++;
      } else if (page.sourcePageNumber < 1 || page.sourcePageNumber > document.getPageCount()) {
        console.error(`Page ${page.sourcePageNumber} is outside its source document (fileId: ${page.fileId})`);
        missing++;
      }
    }
  }
  if (missing > 0) {
    throw new PageExportError(`${missing} page(s) could not be read from their source files`, 'pageEditor.exportMissingPages', {
      count: missing,
    });
  }
  return loaded;
}

async function buildPart(part: PlannedPart, loaded: ReadonlyMap<string, PDFDocument>, now: Date): Promise<Uint8Array> {
  if (part.pages.length === 0) throw new PageExportError('No pages to export', 'pageEditor.exportNoPages');
  const output = await PDFDocument.create({ updateMetadata: false });
  // Pages of one source are copied in one go, then placed in document order.
  const wanted = new Map<string, number[]>();
  for (const page of part.pages) {
    if (page.isBlankPage || page.fileId === undefined) continue;
    wanted.set(page.fileId, [...(wanted.get(page.fileId) ?? []), page.sourcePageNumber - 1]);
  }
  const copies = new Map<string, ReturnType<PDFDocument['getPages']>>();
  for (const [fileId, indices] of wanted) copies.set(fileId, await output.copyPages(loaded.get(fileId)!, indices));
  for (const page of part.pages) {
    const placed = page.isBlankPage || page.fileId === undefined ? output.addPage([...A4]) : output.addPage(copies.get(page.fileId)!.shift()!);
    placed.setRotation(degrees(page.rotation));
  }
  output.setCreator(PRODUCER);
  output.setProducer(PRODUCER);
  output.setCreationDate(now);
  output.setModificationDate(now);
  return output.save();
}

export interface BuiltPart {
  name: string;
  bytes: Uint8Array;
}

/** Every part as PDF bytes; all or nothing. */
export async function buildParts(parts: readonly PlannedPart[], sources: ReadonlyMap<string, ExportSource>): Promise<BuiltPart[]> {
  if (parts.length === 0) throw new PageExportError('No pages to export', 'pageEditor.exportNoPages');
  const loaded = await loadSources(parts, sources);
  const now = new Date();
  const built: BuiltPart[] = [];
  for (const part of parts) built.push({ name: ensurePdfExtension(lastNamePart(part.name)), bytes: await buildPart(part, loaded, now) });
  return built;
}

/** A ZIP of the parts, stored without compression (PDFs hardly compress). */
export async function zipParts(parts: readonly BuiltPart[]): Promise<Uint8Array> {
  const names = uniqueEntryNames(parts.map((part) => lastNamePart(part.name)));
  const contents: AsyncZippable = Object.create(null) as AsyncZippable;
  names.forEach((name, i) => (contents[name] = [parts[i]!.bytes, { level: 0 }]));
  return new Promise<Uint8Array>((resolve, reject) => zip(contents, { level: 0 }, (error, data) => (error ? reject(error) : resolve(data))));
}

export function pdfFile(part: BuiltPart): File {
  return new File([part.bytes as BlobPart], part.name, { type: 'application/pdf', lastModified: Date.now() });
}
