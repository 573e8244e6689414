// Writes public/samples/Sample.pdf, the file the guided tour opens: three A4
// pages with a heading, some text and a simple figure. Run it again after
// changing it (`node scripts/make-sample-pdf.mjs`) and commit the result.
// The dates are fixed so that the file only changes when this script does.

import { writeFile, mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'samples', 'Sample.pdf');
const FIXED_DATE = new Date('2026-01-01T00:00:00Z');

const pages = [
  ['Welcome to TevkPDF', 'This sample shows the workspace: the viewer, the page editor and the file list.'],
  ['Pages', 'Open the page editor to reorder, rotate or delete these pages.'],
  ['Tools', 'Pick a tool on the left to merge, split, compress or convert your documents.'],
];

const doc = await PDFDocument.create();
doc.setTitle('Sample');
doc.setAuthor('TevkPDF');
doc.setProducer('TevkPDF');
doc.setCreator('TevkPDF');
doc.setCreationDate(FIXED_DATE);
doc.setModificationDate(FIXED_DATE);
const bold = await doc.embedFont(StandardFonts.HelveticaBold);
const regular = await doc.embedFont(StandardFonts.Helvetica);
const colours = [rgb(0.49, 0.23, 0.93), rgb(0.15, 0.39, 0.92), rgb(0.02, 0.59, 0.41)];

pages.forEach(([title, body], index) => {
  const page = doc.addPage([595.28, 841.89]);
  page.drawRectangle({ x: 0, y: 761.89, width: 595.28, height: 80, color: colours[index] });
  page.drawText(title, { x: 50, y: 790, size: 28, font: bold, color: rgb(1, 1, 1) });
  page.drawText(body, { x: 50, y: 700, size: 13, font: regular, maxWidth: 495, lineHeight: 18 });
  page.drawRectangle({ x: 50, y: 420, width: 495, height: 220, borderColor: colours[index], borderWidth: 2 });
  page.drawText(`Page ${index + 1} of ${pages.length}`, { x: 50, y: 40, size: 10, font: regular, color: rgb(0.4, 0.4, 0.4) });
});

await mkdir(dirname(out), { recursive: true });
await writeFile(out, await doc.save({ useObjectStreams: false }));
console.log(`wrote ${out}`);
