// Object URLs share the page's origin, so a document the page would render as
// markup (HTML, XHTML, SVG, XML) is handed out as opaque bytes instead: opened
// from its URL it is downloaded, never run with the page's rights.

const MARKUP = /^(?:text\/html|application\/xhtml\+xml|image\/svg\+xml|text\/xml|application\/xml|[^/]+\/[^;]*\+xml)\s*(?:;|$)/i;

export function safeObjectType(type: string): string {
  return MARKUP.test(type.trim()) ? 'application/octet-stream' : type;
}

export function createSafeObjectUrl(data: Blob | ArrayBuffer | Uint8Array, type?: string): string {
  const declared = type ?? (data instanceof Blob ? data.type : '');
  const safe = safeObjectType(declared);
  const blob =
    data instanceof Blob && data.type === safe ? data : new Blob([data as BlobPart], safe ? { type: safe } : undefined);
  return URL.createObjectURL(blob);
}
