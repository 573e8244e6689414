// PDFs for the end-to-end tests, written by hand, and the document-server
// double's own reader of saved ones (Debian's PDFBox, not the web UI's
// libraries).

import { execFileSync } from "node:child_process";
import { DOUBLE_JAR } from "./program.mjs";

/** A PDF of these objects (numbered from 1, the first the catalog), with a correct cross-reference table. */
export function pdfFromObjects(objects, version = "1.7") {
  let text = `%PDF-${version}\n`;
  const offsets = objects.map((body, i) => {
    const offset = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  return text + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

/** `pages` pages of `width` × `height` points, page n saying `words(n)` ("Page n") at (x, y) in Helvetica. */
export function numberedPdf({ pages, width, height, x, y, words = (n) => `Page ${n}` }) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", null, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"];
  const kids = [];
  for (let n = 1; n <= pages; n += 1) {
    const content = `BT /F1 28 Tf ${x} ${y} Td (${words(n)}) Tj ET`;
    kids.push(`${objects.length + 1} 0 R`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length + 2} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${pages} >>`;
  return pdfFromObjects(objects);
}

/** The file as the double's PDF reader sees it: page count, pages (text, rotation, media box), encryption. */
export function pdfInfo(file) {
  return JSON.parse(execFileSync("java", ["-cp", DOUBLE_JAR, "qpdf.doubles.PdfInfo", file], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }));
}
