// Large buffers the page is done with are given back at once rather than at
// the next garbage collection: the web view does not count every buffer (a
// fetch's chunks, a Blob's parts, pixels from a worker) as memory that calls
// for one, so many of them can be held long after their last use.

type TransferableBuffer = ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };

/** Frees `buffer`'s memory now (it is left empty) where the web view can detach a buffer. */
export function freeBuffer(buffer: ArrayBuffer): void {
  (buffer as TransferableBuffer).transfer?.(0);
}

/** Frees the buffer under `view` when the view covers all of it (a partial view may share it with others). */
export function freeWholeView(view: ArrayBufferView): void {
  const buffer = view.buffer as ArrayBuffer;
  if (view.byteOffset === 0 && view.byteLength === buffer.byteLength) freeBuffer(buffer);
}
