// Finding the picture an annotation carries: the first "data:image" text in
// its image fields, searched into nested values up to six levels deep, each
// object visited once (annotation records can point back at themselves).

/** The fields of an annotation that can carry its image, in the order they are searched. */
export const IMAGE_FIELDS = ['imageSrc', 'imageData', 'appearance', 'stampData', 'contents', 'data', 'custom', 'customData', 'asset'] as const;

export const MAX_IMAGE_DEPTH = 6;

export function isImageDataUrl(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith('data:image');
}

/** The first image data URL found in the annotation's image fields, or null. */
export function findImageData(annotation: unknown): string | null {
  if (!annotation || typeof annotation !== 'object') return null;
  const visited = new Set<object>([annotation]);
  const record = annotation as Record<string, unknown>;
  for (const field of IMAGE_FIELDS) {
    const found = search(record[field], 1, visited);
    if (found) return found;
  }
  return null;
}

function search(value: unknown, depth: number, visited: Set<object>): string | null {
  if (isImageDataUrl(value)) return value;
  if (!value || typeof value !== 'object' || depth >= MAX_IMAGE_DEPTH || visited.has(value)) return null;
  visited.add(value);
  const children = Array.isArray(value) ? value : Object.values(value as Record<string, unknown>);
  for (const child of children) {
    const found = search(child, depth + 1, visited);
    if (found) return found;
  }
  return null;
}

/** The bytes and type of a base64 data URL; null for anything else. */
export function dataUrlBytes(url: string): { bytes: ArrayBuffer; mimeType: string } | null {
  const match = /^data:([^;,]+)(;base64)?,(.*)$/s.exec(url);
  if (!match || !match[2]) return null;
  const [, mimeType = '', , payload = ''] = match;
  try {
    const binary = atob(payload);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return { bytes: bytes.buffer, mimeType };
  } catch {
    return null;
  }
}

export function bytesToDataUrl(bytes: ArrayBuffer, mimeType: string): string {
  const view = new Uint8Array(bytes);
  let binary = '';
  for (let i = 0; i < view.length; i += 0x8000) binary += String.fromCharCode(...view.subarray(i, i + 0x8000));
  return `data:${mimeType};base64,${btoa(binary)}`;
}
