// Names inside archives come from outside: they are made safe before they
// name a file, both when archives are read and when they are written.

// Control characters (C0, DEL, C1) are dropped from every name.
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;

/**
 * "\" counts as "/"; empty, "." and ".." parts, a leading "/", drive letters
 * and control characters are dropped; what is left empty is "unnamed".
 * "docs/report.pdf" stays; "../../x.pdf" becomes "x.pdf".
 */
export function safeEntryName(name: string): string {
  const parts = name
    .replace(CONTROL, '')
    .replace(/\\/g, '/')
    .split('/')
    .map((part, index) => (index === 0 ? part.replace(/^[A-Za-z]:/, '') : part))
    .filter((part) => part !== '' && part !== '.' && part !== '..');
  return parts.length === 0 ? 'unnamed' : parts.join('/');
}

/** The last part of a safe name: what a file written into a folder is called. */
export function lastNamePart(name: string): string {
  return safeEntryName(name).split('/').pop() ?? 'unnamed';
}

/**
 * Names for the files of a new archive: safe, and a name repeated (ignoring
 * case) gets " (1)", " (2)", ... before its extension.
 */
export function uniqueEntryNames(names: string[]): string[] {
  const taken = new Set<string>();
  return names.map((raw) => {
    const name = safeEntryName(raw);
    let candidate = name;
    const slash = name.lastIndexOf('/');
    const dot = name.lastIndexOf('.');
    const cut = dot > slash + 1 ? dot : name.length;
    for (let n = 1; taken.has(candidate.toLowerCase()); n++) {
      candidate = `${name.slice(0, cut)} (${n})${name.slice(cut)}`;
    }
    taken.add(candidate.toLowerCase());
    return candidate;
  });
}
