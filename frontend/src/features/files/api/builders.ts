import { generateThumbnailWithMetadata } from '../../engines/index.ts';
import { createFileId, createQuorvaneFile } from './quorvaneFile.ts';
import type { ProcessedFile, QuorvaneFile, QuorvaneFileStub } from './types.ts';
import { createChildStub } from './versioning.ts';

export { createChildStub, createNewStub } from './versioning.ts';

const LARGE_FILE = 100 * 1024 * 1024;

export function isPdfFile(file: Pick<File, 'name' | 'type'>): boolean {
  return file.type === 'application/pdf' || (file.type === '' && file.name.toLowerCase().endsWith('.pdf'));
}

/**
 * A File of bytes the page holds, knowing its size. The web view answers a
 * new Blob's `size` by asking the process that keeps blobs, synchronously,
 * and that process is still taking a large file's bytes in: the file's own
 * size answers instead, so that taking the file in never waits for it.
 */
export function fileOfBytes(bytes: ArrayBuffer, name: string, options: FilePropertyBag = {}): File {
  const file = new File([bytes], name, options);
  Object.defineProperty(file, 'size', { value: bytes.byteLength, enumerable: false, writable: false, configurable: false });
  return file;
}

/**
 * Page metadata of a PDF: page sizes unrotated, the file picture drawn with
 * page 1's own rotation. Nothing for other files or when it cannot be read.
 */
export async function generateProcessedFile(file: File): Promise<ProcessedFile | undefined> {
  if (!isPdfFile(file)) return undefined;
  try {
    // Page sizes and rotations do not depend on how page 1 is drawn: one pass gives both.
    const result = await generateThumbnailWithMetadata(file, true);
    const thumbnailUrl = result.thumbnail;
    const encrypted = result.isEncrypted === true;
    const withSizes = file.size < LARGE_FILE ? result.pageCount : 1;
    const totalPages = Math.max(0, result.pageCount);
    const rotations = result.pageRotations ?? [];
    const dimensions = result.pageDimensions ?? [];
    const pages = Array.from({ length: totalPages }, (_, i) => ({
      pageNumber: i + 1,
      thumbnail: i === 0 ? thumbnailUrl : '',
      rotation: rotations[i] ?? 0,
      splitBefore: false,
      ...(i < withSizes && dimensions[i] ? { width: dimensions[i].width, height: dimensions[i].height } : {}),
    }));
    return {
      totalPages,
      pages,
      thumbnailUrl,
      lastProcessed: Date.now(),
      ...(encrypted ? { isEncrypted: true } : {}),
    };
  } catch (error) {
    console.warn('Failed to generate page metadata:', error instanceof Error ? error.message : String(error));
    return undefined;
  }
}

/** New versions for a tool's outputs, each a child of `parent` made by `toolId`. */
export async function createToolOutputs(
  outputFiles: File[],
  parent: QuorvaneFileStub,
  toolId: string,
): Promise<{ quorvaneFiles: QuorvaneFile[]; stubs: QuorvaneFileStub[] }> {
  const quorvaneFiles: QuorvaneFile[] = [];
  const stubs: QuorvaneFileStub[] = [];
  for (const file of outputFiles) {
    const processed = await generateProcessedFile(file);
    const stub = createChildStub(parent, { toolId, timestamp: Date.now() }, file, createFileId(), processed?.thumbnailUrl, processed);
    stubs.push(stub);
    quorvaneFiles.push(createQuorvaneFile(file, stub.id));
  }
  return { quorvaneFiles, stubs };
}
