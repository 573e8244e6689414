// Files dropped on the workbench: each may be at most 2 GiB; larger ones are
// refused by name and the rest go on.

export const MAX_DROP_BYTES = 2 * 1024 * 1024 * 1024;

export interface DropSplit<T> {
  accepted: T[];
  refusedNames: string[];
}

export function splitDroppedFiles<T extends Pick<File, 'name' | 'size'>>(files: readonly T[]): DropSplit<T> {
  const accepted: T[] = [];
  const refusedNames: string[] = [];
  for (const file of files) {
    if (file.size > MAX_DROP_BYTES) refusedNames.push(file.name);
    else accepted.push(file);
  }
  return { accepted, refusedNames };
}
