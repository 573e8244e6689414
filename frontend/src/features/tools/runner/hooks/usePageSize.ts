import { useEffect, useState } from 'react';
import { readPageSize, type PageDimensions } from '../api/pageSize.ts';

/** The first page's size of the file (read again when the file changes); `fallback` until read or when unreadable. */
export function usePageSize(file: File | undefined, fallback: PageDimensions, read: (file: File) => Promise<PageDimensions | null> = readPageSize) {
  const [state, setState] = useState<{ file: File | undefined; size: PageDimensions | null; done: boolean }>({ file: undefined, size: null, done: false });
  useEffect(() => {
    if (!file) return;
    let live = true;
    void read(file).then((size) => live && setState({ file, size, done: true }));
    return () => {
      live = false;
    };
  }, [file, read]);
  const current = state.file === file ? state : { size: null, done: false };
  return { size: current.size ?? fallback, known: current.done };
}
