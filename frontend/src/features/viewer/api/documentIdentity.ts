// Which document the viewer shows, and the texts that identify it: the
// document host's key (switching it rebuilds the framework instance), the
// sidebar cache key, and the name the document goes by.

/** What the viewer needs of a file: a browser file, possibly a workbench file with its id. */
export type ShownFileLike = Blob & { name?: string; lastModified?: number; fileId?: string };

function fileParts(file: ShownFileLike): string {
  const name = file.name ?? '';
  const modified = typeof file.lastModified === 'number' ? String(file.lastModified) : 'na';
  return `${name}-${file.size}-${modified}`;
}

/**
 * The document host's key: "quorvane-<id>" for a workbench file, "file-<name>-<size>-<modified>"
 * for a plain file, "blob-<size>" for other data, "no-file" for nothing.
 */
export function fileIdentity(file: ShownFileLike | null | undefined): string {
  if (!file) return 'no-file';
  if (typeof file.fileId === 'string' && file.fileId) return `quorvane-${file.fileId}`;
  if (typeof file.name === 'string') {
    const modified = typeof file.lastModified === 'number' ? file.lastModified : 0;
    return `file-${file.name}-${file.size}-${modified}`;
  }
  return `blob-${file.size}`;
}

/**
 * The sidebar cache key: the workbench file id, "preview-<name>-<size>-<modified or na>"
 * for a preview file, the object URL for a URL source, "file-..." for a plain file.
 */
export function documentCacheKey(source: { file?: ShownFileLike | null; url?: string | null; isPreview?: boolean }): string | null {
  const { file, url, isPreview } = source;
  if (file) {
    if (isPreview) return `preview-${fileParts(file)}`;
    if (typeof file.fileId === 'string' && file.fileId) return file.fileId;
    return `file-${fileParts(file)}`;
  }
  return url ?? null;
}

/** The document name: the given name, the file's own, the URL's last segment without its query, else "document.pdf". */
export function documentName(given: string | null | undefined, file: ShownFileLike | null | undefined, url?: string | null): string {
  if (given) return given;
  if (file?.name) return file.name;
  if (url) {
    const withoutQuery = url.split(/[?#]/)[0] ?? '';
    const last = withoutQuery.split('/').filter(Boolean).pop();
    if (last) {
      try {
        return decodeURIComponent(last);
      } catch {
        return last;
      }
    }
  }
  return 'document.pdf';
}

/** A file the viewer can show: typed as PDF, or named with the extension "pdf". */
export function isViewablePdf(file: { name?: string; type?: string }): boolean {
  if (file.type === 'application/pdf') return true;
  const name = file.name ?? '';
  const dot = name.lastIndexOf('.');
  return dot >= 0 && name.slice(dot + 1).toLowerCase() === 'pdf';
}
