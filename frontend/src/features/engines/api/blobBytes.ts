// Reading a Blob's bytes into the page. WebKit keeps a Blob's bytes outside
// the page and reads a large one back far faster in parts side by side than
// in one read, so a large Blob is read in parts, each copied into one buffer
// as it comes (each part is freed once copied, never all held beside it).

import { freeBuffer } from '../../../lib/freeBuffer.ts';

/** The size of the parts a Blob is read in, unless a caller asks for others. */
export const BLOB_PART_BYTES = 2 * 1024 * 1024;

/** A Blob's bytes, read in parts side by side into one buffer of its size. */
export async function readBlobWhole(blob: Blob, partBytes: number = BLOB_PART_BYTES): Promise<Uint8Array> {
  if (blob.size <= partBytes) return new Uint8Array(await blob.arrayBuffer());
  const whole = new Uint8Array(blob.size);
  const reads: Array<Promise<void>> = [];
  for (let at = 0; at < blob.size; at += partBytes) {
    const start = at;
    const end = Math.min(blob.size, start + partBytes);
    reads.push(
      blob
        .slice(start, end)
        .arrayBuffer()
        .then((part) => {
          if (part.byteLength !== end - start) throw new Error(`read ${part.byteLength} bytes of ${end - start} at ${start}`);
          whole.set(new Uint8Array(part), start);
          freeBuffer(part);
        }),
    );
  }
  await Promise.all(reads);
  return whole;
}
