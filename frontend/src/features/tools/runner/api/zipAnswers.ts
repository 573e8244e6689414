// Answers that are ZIP archives: opened as their entries through the ZIP
// service, by the user's auto-unzip preferences. A tool that expects an
// archive but gets a PDF ("%PDF-" at the start) keeps it as a PDF.

import { preferencesService } from '../../../settings/index.ts';
import { zipFileService } from '../../../files/zip/index.ts';
import { filenameFromContentDisposition } from './contentDisposition.ts';
import { looksLikePdf, looksLikeZip, stemOf, type ToolAnswer } from './responses.ts';
import { safeBaseName } from '../../../files/index.ts';

/** The archive as a file: the server's name for it, else "<stem>.zip" of the input, else "result.zip". */
function archiveFile(answer: Blob, name: string | null): File {
  return new File([answer], name ?? 'result.zip', { type: 'application/zip', lastModified: Date.now() });
}

/** The entries of an archive answer, or the archive itself when it is kept whole. */
export async function unpackArchive(answer: Blob, name: string | null = null): Promise<File[]> {
  const preferences = preferencesService.getAll();
  return zipFileService.extractWithPreferences(archiveFile(answer, name), {
    autoUnzip: preferences.autoUnzip,
    autoUnzipFileLimit: preferences.autoUnzipFileLimit,
  });
}

/** Whether an answer is an archive: its type says so, or its bytes do (and they are no PDF). */
export async function isArchiveAnswer(answer: ToolAnswer): Promise<boolean> {
  const type = (answer.data.type || answer.headers['content-type'] || '').toLowerCase();
  if (type.includes('pdf')) return false;
  if (/zip/.test(type)) return true;
  return (await looksLikeZip(answer.data)) && !(await looksLikePdf(answer.data));
}

/** The archive's name for a single input's answer. */
export function archiveNameFor(answer: ToolAnswer, input: File | undefined): string | null {
  const given = filenameFromContentDisposition(answer.headers['content-disposition']);
  if (given) return safeBaseName(given, 'result.zip');
  return input ? `${stemOf(input.name)}.zip` : null;
}

/**
 * The response handler of tools whose server answers an archive of PDFs:
 * the archive is unpacked; an answer that is a PDF is one result under the
 * input's name.
 */
export async function unzipResponseHandler(body: Blob, inputs: File[]): Promise<File[]> {
  const input = inputs[0];
  if (await looksLikePdf(body)) {
    return [new File([body], input?.name ?? 'result.pdf', { type: 'application/pdf', lastModified: Date.now() })];
  }
  return unpackArchive(body, input ? `${stemOf(input.name)}.zip` : null);
}
