// The default conversion of a single file's answer into result files.

import { safeBaseName } from '../../../files/index.ts';
import { filenameFromContentDisposition } from './contentDisposition.ts';
import type { ToolAnswer } from './responses.ts';
import { archiveNameFor, isArchiveAnswer, unpackArchive } from './zipAnswers.ts';

export interface ConversionOptions {
  filePrefix?: string;
  preserveBackendFilename?: boolean;
  responseHandler?: (body: Blob, inputs: File[]) => Promise<File | File[]>;
}

/**
 * A tool's own handler decides; otherwise an archive answer is unpacked
 * (never named like the PDF it replaces), and any other answer is one file:
 * the server's name when the tool keeps it, else the prefix and the input's
 * name.
 */
export async function convertAnswer(answer: ToolAnswer, input: File, options: ConversionOptions, now = Date.now()): Promise<File[]> {
  if (options.responseHandler) {
    const handled = await options.responseHandler(answer.data, [input]);
    return Array.isArray(handled) ? handled : [handled];
  }
  if (await isArchiveAnswer(answer)) return unpackArchive(answer.data, archiveNameFor(answer, input));
  const type = answer.data.type || answer.headers['content-type'] || 'application/octet-stream';
  if (options.preserveBackendFilename) {
    const name = filenameFromContentDisposition(answer.headers['content-disposition']);
    if (name) return [new File([answer.data], safeBaseName(name, 'result.pdf'), { type, lastModified: now })];
  }
  const name = `${options.filePrefix ?? ''}${input.name || 'result.pdf'}`;
  return [new File([answer.data], name, { type, lastModified: now })];
}
