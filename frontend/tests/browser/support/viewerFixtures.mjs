// PDFs for the viewer's browser tests, made with pdf-lib: text on every page,
// an outline, an embedded file and a link to a local file address.

import { PDFDocument, PDFName, PDFNull, PDFString, StandardFonts } from 'pdf-lib';

export const SEARCH_WORD = 'platypus';
export const WORD_PAGES = [2, 3, 5];
export const ATTACHMENT = { name: '../../notes.txt', text: 'field notes from the viewer test\n' };

/** `pages` pages of 400 × 500 points; the outline holds "Chapter <n>" for pages 1, 3 and 5, with "Section 3.1" under chapter 3. */
export async function viewerFixture(pages = 6) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i += 1) {
    const page = doc.addPage([400, 500]);
    page.drawText(`Chapter ${i}`, { x: 40, y: 440, size: 24, font });
    if (WORD_PAGES.includes(i)) page.drawText(`A ${SEARCH_WORD} lives here.`, { x: 40, y: 380, size: 14, font });
    if (i === 1) page.drawText('Local file link', { x: 40, y: 300, size: 14, font });
  }
  const ctx = doc.context;
  const pageRefs = doc.getPages().map((page) => page.ref);
  const dest = (n) => ctx.obj([pageRefs[n - 1], PDFName.of('XYZ'), PDFNull, PDFNull, PDFNull]);

  // The outline.
  const outlines = ctx.nextRef();
  const ch1 = ctx.nextRef();
  const ch3 = ctx.nextRef();
  const ch5 = ctx.nextRef();
  const sec = ctx.nextRef();
  ctx.assign(sec, ctx.obj({ Title: PDFString.of('Section 3.1'), Parent: ch3, Dest: dest(4) }));
  ctx.assign(ch1, ctx.obj({ Title: PDFString.of('Chapter 1'), Parent: outlines, Next: ch3, Dest: dest(1) }));
  ctx.assign(ch3, ctx.obj({ Title: PDFString.of('Chapter 3'), Parent: outlines, Prev: ch1, Next: ch5, First: sec, Last: sec, Count: 1, Dest: dest(3) }));
  ctx.assign(ch5, ctx.obj({ Title: PDFString.of('Chapter 5'), Parent: outlines, Prev: ch3, Dest: dest(5) }));
  ctx.assign(outlines, ctx.obj({ Type: 'Outlines', First: ch1, Last: ch5, Count: 4 }));
  doc.catalog.set(PDFName.of('Outlines'), outlines);

  // A link on page 1 to a local file address.
  const link = ctx.obj({
    Type: 'Annot',
    Subtype: 'Link',
    Rect: [40, 295, 200, 315],
    Border: [0, 0, 0],
    A: { Type: 'Action', S: 'URI', URI: PDFString.of('file:///etc/passwd') },
  });
  doc.getPages()[0].node.set(PDFName.of('Annots'), ctx.obj([ctx.register(link)]));

  await doc.attach(new TextEncoder().encode(ATTACHMENT.text), ATTACHMENT.name, { mimeType: 'text/plain', description: 'Field notes' });
  return Buffer.from(await doc.save());
}
