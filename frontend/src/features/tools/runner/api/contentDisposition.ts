// The file name a server gives an answer in its Content-Disposition header.
// An RFC 5987 `filename*` (charset'language'percent-encoded) wins over a
// plain `filename`; a plain value may be quoted (up to its closing quote) or
// run to ";" or the end of the line.

function decodePercent(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

/** Reads one parameter value starting at `start`; answers it and where it ends. */
function readValue(header: string, start: number): string {
  let i = start;
  while (header[i] === ' ' || header[i] === '\t') i++;
  if (header[i] === '"') {
    let value = '';
    for (i++; i < header.length && header[i] !== '"'; i++) {
      if (header[i] === '\\' && i + 1 < header.length) i++;
      value += header[i];
    }
    return value;
  }
  const end = header.slice(i).search(/[;\r\n]/);
  return (end < 0 ? header.slice(i) : header.slice(i, i + end)).trim();
}

/** RFC 5987: charset'language'value; the charset and language are dropped. */
function decodeExtended(value: string): string {
  const match = /^([^']*)'[^']*'(.*)$/.exec(value);
  if (!match) return decodePercent(value);
  const charset = (match[1] ?? '').toLowerCase();
  const encoded = match[2] ?? '';
  if (charset === 'iso-8859-1' || charset === 'latin1') {
    try {
      return unescape(encoded);
    } catch {
      return encoded;
    }
  }
  return decodePercent(encoded);
}

/** The file name of a Content-Disposition text, or null when it names none. */
export function filenameFromContentDisposition(header: string | null | undefined): string | null {
  if (!header) return null;
  let plain: string | null = null;
  let extended: string | null = null;
  const pattern = /(?:^|;)\s*(filename\*?)\s*=/gi;
  for (let match = pattern.exec(header); match; match = pattern.exec(header)) {
    const value = readValue(header, match.index + match[0].length);
    if (match[1]!.endsWith('*')) extended ??= decodeExtended(value);
    else plain ??= decodePercent(value);
  }
  const name = extended ?? plain;
  return name === null || name.trim() === '' ? null : name;
}
