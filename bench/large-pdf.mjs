// The large PDF the end-to-end benchmarks open (tool-run.mjs, viewer-run.mjs),
// made at bench time: the same bytes for the same size on every run.

// A PDF of `pages` A4 pages (a multiple of 10) of about `size` bytes, laid out
// as bench_driver's: each page a line of text over an incompressible grey
// picture of its own, uncompressed; the page tree two levels deep.
export function makePdf(size, pages) {
  const width = 250;
  const height = Math.max(1, Math.floor(size / pages / width));
  const nodes = pages / 10;
  const firstPage = 4 + nodes;
  const chunks = [];
  let length = 0;
  const offsets = [];
  const push = (part) => {
    const buffer = typeof part === "string" ? Buffer.from(part, "latin1") : part;
    chunks.push(buffer);
    length += buffer.length;
  };
  const object = (...parts) => {
    offsets.push(length);
    push(`${offsets.length} 0 obj\n`);
    for (const part of parts) push(part);
    push("\nendobj\n");
  };
  push("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const kids = Array.from({ length: nodes }, (_, node) => `${4 + node} 0 R`).join(" ");
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object(`<< /Type /Pages /Count ${pages} /Kids [${kids}] >>`);
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (let node = 0; node < nodes; node += 1) {
    const ofNode = Array.from({ length: 10 }, (_, i) => `${firstPage + 3 * (10 * node + i)} 0 R`).join(" ");
    object(`<< /Type /Pages /Parent 2 0 R /Count 10 /Kids [${ofNode}] >>`);
  }
  let x = 0x2545f491;
  for (let page = 0; page < pages; page += 1) {
    const self = firstPage + 3 * page;
    object(
      `<< /Type /Page /Parent ${4 + Math.floor(page / 10)} 0 R /MediaBox [0 0 595 842] /Contents ${self + 1} 0 R ` +
        `/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 ${self + 2} 0 R >> >> >>`,
    );
    const content = `BT /F1 24 Tf 72 780 Td (Page ${page + 1}) Tj ET q 451 0 0 600 72 120 cm /Im1 Do Q`;
    object(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    const pixels = Buffer.alloc(width * height);
    for (let i = 0; i < pixels.length; i += 1) {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      x >>>= 0;
      pixels[i] = x & 0xff;
    }
    object(
      `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${pixels.length} >>\nstream\n`,
      pixels,
      "\nendstream",
    );
  }
  const xref = length;
  push(`xref\n0 ${offsets.length + 1}\n0000000000 65535 f \n`);
  push(offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join(""));
  push(`trailer\n<< /Size ${offsets.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(chunks);
}
