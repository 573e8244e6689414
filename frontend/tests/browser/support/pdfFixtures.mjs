// Fixture PDFs made for the tests: pdf-lib builds them, qpdf encrypts them.

import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PDFDocument, StandardFonts, degrees } from 'pdf-lib';

async function build(pages, { filler = 0 } = {}) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (const { size, rotate = 0, text } of pages) {
    const page = document.addPage(size);
    page.drawText(text ?? `page ${document.getPageCount()}`, { x: 40, y: size[1] - 80, size: 24, font });
    page.drawRectangle({ x: 40, y: 40, width: size[0] / 3, height: size[1] / 4, borderWidth: 4 });
    if (rotate) page.setRotation(degrees(rotate));
  }
  if (filler > 0) {
    // Incompressible bytes in an object of their own, after every page: the
    // cross-reference table lies past them, at the end of the file.
    document.context.register(document.context.stream(crypto.randomBytes(filler)));
  }
  return Buffer.from(await document.save({ useObjectStreams: false }));
}

function withQpdf(bytes, args) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qpdf-fixture-'));
  try {
    const input = path.join(folder, 'in.pdf');
    const output = path.join(folder, 'out.pdf');
    fs.writeFileSync(input, bytes);
    execFileSync('qpdf', [...args, input, output]);
    return fs.readFileSync(output);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const A4 = [595, 842];
const LETTER = [612, 792];

/** Every fixture by name, as bytes. */
export async function makeFixtures() {
  const plain = await build([{ size: A4 }, { size: A4 }, { size: A4 }]);
  const rotated = await build([{ size: LETTER, rotate: 90 }, { size: LETTER }, { size: LETTER, rotate: 270 }]);
  const landscape = await build([{ size: [842, 595] }]);
  // The largest page a PDF may have: 200 inches square.
  const hugePage = await build([{ size: [14400, 14400] }]);
  const large = await build([{ size: A4, text: 'first page' }, { size: A4 }], { filler: 3 * 1024 * 1024 });
  const userPassword = withQpdf(plain, ['--encrypt', 'secret', 'owner', '256', '--']);
  const ownerOnly = withQpdf(plain, ['--encrypt', '', 'owner', '256', '--']);
  const truncated = rotated.subarray(0, Math.floor(rotated.length / 2));
  // Over 2 MiB, cut short in its trailer: the library has to look for its objects.
  const largeTruncated = large.subarray(0, large.length - 20);
  return { plain, rotated, landscape, hugePage, large, userPassword, ownerOnly, truncated, largeTruncated };
}
