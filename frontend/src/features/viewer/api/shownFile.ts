// Which file the viewer shows: the preview file when there is one, else the
// workbench file at the active index (the first when the index is out of range).

export function initialActiveIndex(fileIds: readonly string[], selectedIds: readonly string[]): number | null {
  if (selectedIds.length === 0) return null;
  const index = fileIds.indexOf(selectedIds[0]!);
  return index >= 0 ? index : null;
}

/** The index in range: one at or past the number of files falls back to 0. */
export function effectiveIndex(index: number, fileCount: number): number {
  return index >= 0 && index < fileCount ? index : 0;
}

export function chooseShownFile<F>(previewFile: F | null | undefined, files: readonly F[], activeIndex: number): F | null {
  if (previewFile) return previewFile;
  return files[effectiveIndex(activeIndex, files.length)] ?? null;
}
