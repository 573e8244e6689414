// A small PDF the engine's worker opens and draws while it has nothing else
// to do (see WARM_UP_PRELUDE): the web view runs a new worker's engine code
// slowly until it has run it a while, and a large document's opening and
// its first page are the first code a new engine runs.

/** Pages of the warm-up document: enough for the reading of a page list to be run often, small enough to stop quickly. */
export const WARM_UP_PAGES = 120;

let made: Uint8Array | null = null;

/** The warm-up document: WARM_UP_PAGES Letter pages with a line of text, a grey box and a small picture each. */
export function warmUpDocument(): Uint8Array {
  if (made) return made;
  const objects: string[] = [];
  const kids: string[] = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  const side = 16;
  const picture = Array.from({ length: side * side }, (_, i) => String.fromCharCode((i * 7) % 256)).join('');
  objects[4] = `<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${picture.length} >>\nstream\n${picture}\nendstream`;
  for (let i = 0; i < WARM_UP_PAGES; i += 1) {
    const page = 5 + i * 2;
    const content = `BT /F1 12 Tf 72 ${720 - (i % 50) * 12} Td (Page ${i + 1}) Tj ET 0.6 g 72 72 ${200 + i} 100 re f q 200 0 0 200 300 300 cm /Im1 Do Q`;
    kids.push(`${page} 0 R`);
    objects[page] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents ${page + 1} 0 R >>`;
    objects[page + 1] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  }
  objects[2] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${WARM_UP_PAGES} >>`;
  let text = '%PDF-1.7\n';
  const offsets: number[] = [];
  for (let n = 1; n < objects.length; n += 1) {
    offsets[n] = text.length;
    text += `${n} 0 obj\n${objects[n]}\nendobj\n`;
  }
  const xref = text.length;
  text += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let n = 1; n < objects.length; n += 1) text += `${String(offsets[n]).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  // One byte per character (the picture's bytes are below 256).
  made = Uint8Array.from(text, (char) => char.charCodeAt(0));
  return made;
}
