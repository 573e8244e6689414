import type { FileId, QuorvaneFile } from './types.ts';

/** A random version 4 UUID. */
export function createFileId(): FileId {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
    const r = (Math.random() * 16) | 0;
    return (c === 'x' ? r : (r & 0x3) | 0x8).toString(16);
  });
}

export function createQuickKey(file: Pick<File, 'name' | 'size' | 'lastModified'>): string {
  return `${file.name}|${file.size}|${file.lastModified}`;
}

export function isQuorvaneFile(value: unknown): value is QuorvaneFile {
  if (!(value instanceof File)) return false;
  const tagged = value as Partial<QuorvaneFile>;
  return typeof tagged.fileId === 'string' && typeof tagged.quickKey === 'string';
}

/**
 * The file with its id attached. A file that already carries another id is
 * copied first: a file keeps the id it was given for good.
 */
export function createQuorvaneFile(file: File, id: FileId = createFileId()): QuorvaneFile {
  let target = file;
  if (isQuorvaneFile(file)) {
    if (file.fileId === id) return file;
    target = new File([file], file.name, { type: file.type, lastModified: file.lastModified });
  }
  Object.defineProperty(target, 'fileId', { value: id, enumerable: true, writable: false, configurable: false });
  Object.defineProperty(target, 'quickKey', {
    value: createQuickKey(target),
    enumerable: true,
    writable: false,
    configurable: false,
  });
  return target as QuorvaneFile;
}

/** Tells documents apart for the viewer's caches. */
export function fileCacheKey(data: unknown): string | null {
  if (data === null || data === undefined) return null;
  if (isQuorvaneFile(data)) return `quorvane-${data.fileId}`;
  if (data instanceof File) return `file-${data.name}-${data.size}-${data.lastModified}`;
  const size = (data as { size?: unknown; byteLength?: unknown }).size ?? (data as { byteLength?: unknown }).byteLength;
  return `blob-${typeof size === 'number' ? size : 0}`;
}
