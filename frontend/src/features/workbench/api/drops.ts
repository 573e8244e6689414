/** The largest file a drop may bring: 2 GiB. */
export const MAX_DROP_BYTES = 2 * 1024 * 1024 * 1024;

/** The dropped files that may be opened, and the names of those refused for their size. */
export function splitBySize(files: readonly File[], max = MAX_DROP_BYTES): { accepted: File[]; refused: string[] } {
  return {
    accepted: files.filter((file) => file.size <= max),
    refused: files.filter((file) => file.size > max).map((file) => file.name),
  };
}
