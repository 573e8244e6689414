// What a file card shows, worked out from its record: the disk state dot, the
// meta line and whether the card can be used at all.

import type { QuorvaneFileStub } from '../../../files/index.ts';
import { extensionOf } from '../../fileManager/index.ts';

export function isSupportedName(name: string, supportedExtensions: readonly string[]): boolean {
  return supportedExtensions.map((extension) => extension.toLowerCase()).includes(extensionOf(name));
}

export type DiskState = 'notSaved' | 'unsaved' | 'saved';

/** Red: never written to disk; yellow: on disk with changes; green: as on disk. */
export function diskStateOf(stub: Pick<QuorvaneFileStub, 'localFilePath' | 'isDirty'>): DiskState {
  if (!stub.localFilePath) return 'notSaved';
  return stub.isDirty ? 'unsaved' : 'saved';
}

/** Short month, two-digit day and year in the locale; null for a date that is not one. */
export function cardDate(timestamp: number, locale: string): string | null {
  const date = new Date(timestamp);
  if (!Number.isFinite(date.getTime())) return null;
  try {
    return new Intl.DateTimeFormat(locale, { month: 'short', day: '2-digit', year: 'numeric' }).format(date);
  } catch {
    return new Intl.DateTimeFormat('en-GB', { month: 'short', day: '2-digit', year: 'numeric' }).format(date);
  }
}

export interface MetaTexts {
  /** "<EXT> file" */
  extensionFile(extension: string): string;
  /** "<n> Page" / "<n> Pages" */
  pages(count: number): string;
}

/** "v2 - 03 Jan 2025 - PDF file - 5 Pages"; each part only when known. */
export function cardMetaLine(
  stub: Pick<QuorvaneFileStub, 'name' | 'versionNumber' | 'lastModified' | 'processedFile'>,
  locale: string,
  texts: MetaTexts,
): string {
  const parts = [`v${stub.versionNumber ?? 1}`];
  const date = cardDate(stub.lastModified, locale);
  if (date) parts.push(date);
  const extension = extensionOf(stub.name);
  if (extension) parts.push(texts.extensionFile(extension.toUpperCase()));
  const pages = stub.processedFile?.totalPages;
  if (typeof pages === 'number' && Number.isFinite(pages) && pages > 0) parts.push(texts.pages(pages));
  return parts.join(' - ');
}
