// Writes the tool tests' fixture PDFs with pdf-lib.
// Usage: node make_fixtures.cjs <folder holding node_modules/pdf-lib> <output folder>
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const [, , modulesRoot, out] = process.argv;
const {
  PDFDocument,
  PDFName,
  PDFString,
  StandardFonts,
  degrees,
  rgb,
  pushGraphicsState,
  popGraphicsState,
  concatTransformationMatrix,
  drawObject,
} = require(path.resolve(modulesRoot, 'node_modules', 'pdf-lib'));

async function write(name, doc) {
  fs.writeFileSync(path.join(out, name), await doc.save({ useObjectStreams: false }));
}

// Pages 200 x 300 pt reading "Page k"; page 2 is turned 90 degrees.
async function numbered(count) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let k = 1; k <= count; k++) {
    const page = doc.addPage([200, 300]);
    page.drawText(`Page ${k}`, { x: 20, y: 150, size: 18, font });
    if (k === 2) page.setRotation(degrees(90));
  }
  return doc;
}

// An outline of [title, page index, children] entries, written as low-level dictionaries.
function addOutline(doc, entries) {
  const context = doc.context;
  const pages = doc.getPages();
  const rootRef = context.nextRef();
  function level(items, parentRef) {
    const refs = items.map(() => context.nextRef());
    items.forEach(([title, index, children], i) => {
      const dict = context.obj({
        Title: PDFString.of(title),
        Parent: parentRef,
        Dest: [pages[index].ref, 'Fit'],
      });
      if (i > 0) dict.set(PDFName.of('Prev'), refs[i - 1]);
      if (i + 1 < items.length) dict.set(PDFName.of('Next'), refs[i + 1]);
      if (children && children.length) {
        const [first, last] = level(children, refs[i]);
        dict.set(PDFName.of('First'), first);
        dict.set(PDFName.of('Last'), last);
        dict.set(PDFName.of('Count'), context.obj(children.length));
      }
      context.assign(refs[i], dict);
    });
    return [refs[0], refs[refs.length - 1]];
  }
  const [first, last] = level(entries, rootRef);
  context.assign(rootRef, context.obj({ Type: 'Outlines', First: first, Last: last, Count: entries.length }));
  doc.catalog.set(PDFName.of('Outlines'), rootRef);
}

async function main() {
  await write('numbered.pdf', await numbered(6));

  const outlined = await numbered(5);
  addOutline(outlined, [
    ['Intro', 0],
    ['Chapter A', 1, [['Section A.1', 2]]],
    ['Chapter B', 3],
  ]);
  await write('outline.pdf', outlined);

  // 1 text, 2 empty, 3 a faint dot, 4 a black square without text, 5 empty.
  const blanks = await PDFDocument.create();
  const font = await blanks.embedFont(StandardFonts.Helvetica);
  for (let k = 1; k <= 5; k++) {
    const page = blanks.addPage([200, 200]);
    if (k === 1) page.drawText('Content', { x: 20, y: 100, size: 18, font });
    if (k === 3) page.drawRectangle({ x: 100, y: 100, width: 2, height: 2, color: rgb(0.5, 0.5, 0.5) });
    if (k === 4) page.drawRectangle({ x: 50, y: 50, width: 100, height: 100, color: rgb(0, 0, 0) });
  }
  await write('blanks.pdf', blanks);

  // A page whose ink is one box at (50, 60) to (150, 100) on a 300 x 400 page.
  const inked = await PDFDocument.create();
  inked.addPage([300, 400]).drawRectangle({ x: 50, y: 60, width: 100, height: 40, color: rgb(0, 0, 0) });
  await write('ink.pdf', inked);

  // A signature field on page 1.
  const signed = await numbered(1);
  const page = signed.getPage(0);
  const widgetRef = signed.context.nextRef();
  signed.context.assign(
    widgetRef,
    signed.context.obj({
      Type: 'Annot',
      Subtype: 'Widget',
      FT: 'Sig',
      T: PDFString.of('Signature1'),
      Rect: [10, 10, 110, 40],
      F: 4,
      P: page.ref,
    }),
  );
  page.node.set(PDFName.of('Annots'), signed.context.obj([widgetRef]));
  signed.catalog.set(PDFName.of('AcroForm'), signed.context.obj({ Fields: [widgetRef], SigFlags: 3 }));
  await write('signed.pdf', signed);

  // A 600 x 600 photo-like image (smooth colours with grain), stored losslessly.
  const side = 600;
  const pixels = Buffer.alloc(side * side * 3);
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 24) - 12;
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const i = (y * side + x) * 3;
      pixels[i] = Math.max(0, Math.min(255, (x * 255) / side + random()));
      pixels[i + 1] = Math.max(0, Math.min(255, (y * 255) / side + random()));
      pixels[i + 2] = Math.max(0, Math.min(255, 128 + 100 * Math.sin(x / 40) + random()));
    }
  }
  const photo = await PDFDocument.create();
  const image = photo.context.stream(zlib.deflateSync(pixels), {
    Type: 'XObject',
    Subtype: 'Image',
    Width: side,
    Height: side,
    ColorSpace: 'DeviceRGB',
    BitsPerComponent: 8,
    Filter: 'FlateDecode',
  });
  const imageRef = photo.context.register(image);
  const photoPage = photo.addPage([side, side]);
  photoPage.node.setXObject(PDFName.of('Im1'), imageRef);
  photoPage.pushOperators(pushGraphicsState(), concatTransformationMatrix(side, 0, 0, side, 0, 0), drawObject('Im1'), popGraphicsState());
  await write('photo.pdf', photo);
}

// An interactive form: three pages, the first with its crop box inset by 50 pt, the third turned
// 90 degrees; "person.name" (required, 12 pt) has widgets on pages 1 and 3; a check box, a combo box
// with display texts, a multi-select list with an option holding a comma, a radio group, a push
// button and a signature field.
async function formFixture() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const first = doc.addPage([400, 500]);
  first.setCropBox(50, 50, 300, 400);
  doc.addPage([200, 300]);
  const third = doc.addPage([200, 300]);
  third.setRotation(degrees(90));
  const form = doc.getForm();
  const name = form.createTextField('person.name');
  name.enableRequired();
  name.addToPage(first, { x: 100, y: 300, width: 150, height: 20, font });
  name.addToPage(third, { x: 20, y: 40, width: 100, height: 20, font });
  name.setFontSize(12);
  const agree = form.createCheckBox('agree');
  agree.addToPage(first, { x: 100, y: 260, width: 15, height: 15 });
  const colour = form.createDropdown('colour');
  colour.addOptions(['red', 'green']);
  colour.addToPage(first, { x: 100, y: 220, width: 100, height: 20, font });
  const pets = form.createOptionList('pets');
  pets.addOptions(['cat', 'dog', 'cat, dog']);
  pets.enableMultiselect();
  pets.addToPage(first, { x: 100, y: 150, width: 100, height: 50, font });
  const size = form.createRadioGroup('size');
  size.addOptionToPage('S', first, { x: 100, y: 120, width: 12, height: 12 });
  size.addOptionToPage('M', first, { x: 120, y: 120, width: 12, height: 12 });
  form.createButton('go').addToPage('Go', first, { x: 200, y: 120, width: 40, height: 20, font });
  // Display texts for the combo box: [export, shown] pairs.
  colour.acroField.dict.set(PDFName.of('Opt'), doc.context.obj([['red', 'Red colour'], ['green', 'Green colour']].map((pair) => pair.map((text) => PDFString.of(text)))));
  const sigWidget = doc.context.obj({
    Type: 'Annot', Subtype: 'Widget', FT: 'Sig', T: PDFString.of('sig'), Rect: [100, 80, 200, 100], F: 4, P: first.ref,
  });
  const sigRef = doc.context.register(sigWidget);
  first.node.addAnnot(sigRef);
  form.acroForm.addField(sigRef);
  await write('form.pdf', doc);
}

main().then(formFixture).catch((error) => {
  console.error(error);
  process.exit(1);
});
