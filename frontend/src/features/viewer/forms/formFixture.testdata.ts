// A form fixture for the tests: three pages, the first with its crop box inset
// by 50 pt, the third turned 90 degrees; "person.name" (required, 12 pt) has
// widgets on pages 1 and 3; a check box, a combo box with display texts, a
// multi-select list with an option holding a comma, a radio group, a push
// button and a signature field.

import { PDFDocument, PDFName, PDFString, StandardFonts, degrees } from 'pdf-lib';

export async function makeFormPdf(options: { encrypt?: boolean } = {}): Promise<Uint8Array> {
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
  name.acroField.dict.set(PDFName.of('TU'), PDFString.of('Your <b>name</b>'));
  const agree = form.createCheckBox('agree');
  agree.enableRequired();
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
  colour.acroField.dict.set(
    PDFName.of('Opt'),
    doc.context.obj([['red', 'Red colour'], ['green', 'Green colour']].map((pair) => pair.map((text) => PDFString.of(text)))),
  );
  const sigWidget = doc.context.obj({ Type: 'Annot', Subtype: 'Widget', FT: 'Sig', T: PDFString.of('sig'), Rect: [100, 80, 200, 100], F: 4 });
  const sigRef = doc.context.register(sigWidget);
  first.node.addAnnot(sigRef);
  form.acroForm.addField(sigRef);
  if (options.encrypt) {
    // An /Encrypt entry is enough for pdf-lib to treat the file as encrypted.
    doc.context.trailerInfo.Encrypt = doc.context.register(doc.context.obj({ Filter: 'Standard', V: 2, R: 3, Length: 128, P: -4 }));
  }
  return doc.save({ useObjectStreams: false });
}

export function pdfBlob(bytes: Uint8Array): Blob {
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' });
}
