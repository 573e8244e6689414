// Every page tool's request, field by field, and the rules behind its fields.

import { strToU8, zipSync } from 'fflate';
import { describe, expect, it, vi } from 'vitest';

vi.mock('../engines/index.ts', () => ({
  afterFirstPage: async () => undefined,
  showViewer: () => () => undefined,
  generateThumbnailForFile: async () => '',
  pdfWorkerManager: {},
}));

import { addPageNumbersOperationConfig, defaultAddPageNumbersParameters, isLightImage, previewPageOf, validateAddPageNumbersParameters } from './addPageNumbers/index.ts';
import { addPasswordOperationConfig, defaultAddPasswordParameters } from './addPassword/index.ts';
import { SPLIT_ENDPOINTS } from './catalogue/index.ts';
import { compressOperationConfig, defaultCompressParameters, detailMarkFor, lineArtAvailable, validateCompressParameters } from './compress/index.ts';
import { clampArea, cropOperationConfig, defaultCropParameters, previewGeometry, validateCropParameters } from './crop/index.ts';
import { createExtractProcessor, extractPagesOperationConfig, selectedPages } from './extractPages/index.ts';
import { defaultMergeParameters, mergeOperationConfig, naturalCompare, sortSelection, workbenchOrderAfterSort } from './merge/index.ts';
import { isValidPageList, removePagesOperationConfig } from './removePages/index.ts';
import { defaultRemoveBlanksParameters, removeBlanksOperationConfig, validateRemoveBlanksParameters, whitePercentOf } from './removeBlanks/index.ts';
import { reorganizeOperationConfig, validateReorganizeParameters } from './reorganizePages/index.ts';
import { angleAfterKey, isEditableTarget, rotateOperationConfig, validateRotateParameters } from './rotate/index.ts';
import { defaultScalePagesParameters, scalePagesOperationConfig, validateScalePagesParameters } from './scalePages/index.ts';
import { buildSplitFormData, defaultSplitParameters, splitEndpoint, splitEndpointName, splitEndpointNames, validateSplitParameters, type SplitParameters } from './split/index.ts';
import { CancelToken } from '../../lib/http/shellHttpClient.ts';
import type { ToolOperationConfig } from './runner/index.ts';
import type { QuorvaneFile } from '../files/index.ts';

const pdf = (name = 'in.pdf') => new File(['%PDF-1.7'], name, { type: 'application/pdf' });

function fields<P>(config: ToolOperationConfig<P>, parameters: P, files: File | File[] = pdf()): [string, string][] {
  return Array.from(config.buildFormData!(parameters, files).entries(), ([name, value]) => [name, typeof value === 'string' ? value : `file:${(value as File).name}`]);
}

describe('Rotate', () => {
  it.each([
    [[-90, -90, -90], '90'],
    [[90, 90, 90, 90], '0'],
    [[90], '90'],
    [[], '0'],
    [[-90, -90], '180'],
  ])('turns %j send angle %s', (turns, sent) => {
    const angle = turns.reduce((sum, turn) => sum + turn, 0);
    expect(validateRotateParameters({ angle })).toBe(true);
    expect(fields(rotateOperationConfig, { angle })).toEqual([['fileInput', 'file:in.pdf'], ['angle', sent]]);
  });

  it('takes arrow keys only outside editable fields', () => {
    expect(angleAfterKey(0, 'ArrowLeft')).toBe(-90);
    expect(angleAfterKey(0, 'ArrowRight')).toBe(90);
    expect(angleAfterKey(0, 'ArrowUp')).toBeNull();
    const input = document.createElement('input');
    const area = document.createElement('textarea');
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    const inner = document.createElement('span');
    editable.append(inner);
    expect([input, area, inner].map(isEditableTarget)).toEqual([true, true, true]);
    expect(isEditableTarget(document.body)).toBe(false);
    expect(validateRotateParameters({ angle: 45 })).toBe(false);
  });
});

describe('Merge', () => {
  it('sends every file in selection order with their workbench ids', () => {
    const a = Object.assign(pdf('a.pdf'), { fileId: 'id-a' });
    const b = pdf('b.pdf');
    expect(fields(mergeOperationConfig, { removeDigitalSignature: true, generateTableOfContents: false }, [a, b])).toEqual([
      ['fileInput', 'file:a.pdf'],
      ['fileInput', 'file:b.pdf'],
      ['clientFileIds', '["id-a","b.pdf"]'],
      ['sortType', 'orderProvided'],
      ['removeCertSign', 'true'],
      ['generateToc', 'false'],
    ]);
    expect(mergeOperationConfig.filePrefix).toBe('merged_');
    expect(defaultMergeParameters).toEqual({ removeDigitalSignature: false, generateTableOfContents: false });
  });

  it.each([
    [['file10.pdf', 'file2.pdf', 'file1.pdf'], true, ['file1.pdf', 'file2.pdf', 'file10.pdf']],
    [['file10.pdf', 'file2.pdf', 'file1.pdf'], false, ['file10.pdf', 'file2.pdf', 'file1.pdf']],
    [['file01.pdf', 'file1.pdf'], true, ['file1.pdf', 'file01.pdf']],
    [['x99999999999999999999999.pdf', 'x100000000000000000000000.pdf', 'x7.pdf'], true, ['x7.pdf', 'x99999999999999999999999.pdf', 'x100000000000000000000000.pdf']],
  ])('natural order of %j (ascending %s)', (names, ascending, expected) => {
    const files = names.map((name, i) => ({ id: String(i), name, lastModified: i }));
    expect(sortSelection(files, 'filename', ascending).map((file) => file.name)).toEqual(expected);
  });

  it('equal digit runs compare equal; long runs by length, then digits', () => {
    expect(naturalCompare('page007', 'page7')).toBeGreaterThan(0);
    expect(naturalCompare('a12345678901234567890', 'a12345678901234567891')).toBeLessThan(0);
  });

  it('sorts by date and keeps unselected files after the selected ones in their old order', () => {
    const sorted = sortSelection(
      [
        { id: 'c', name: 'c', lastModified: 3 },
        { id: 'a', name: 'a', lastModified: 1 },
      ],
      'dateModified',
      true,
    ).map((file) => file.id);
    expect(sorted).toEqual(['a', 'c']);
    expect(workbenchOrderAfterSort(['c', 'x', 'a', 'y'], sorted)).toEqual(['a', 'c', 'x', 'y']);
  });
});

describe('Reorganize Pages', () => {
  it.each([
    [{ customMode: 'REVERSE_ORDER', pageNumbers: '' }, true, [['customMode', 'REVERSE_ORDER']]],
    [{ customMode: '', pageNumbers: '' }, false, []],
    [{ customMode: '', pageNumbers: ' 3, 1 ,2 ' }, true, [['pageNumbers', '3,1,2']]],
    [{ customMode: 'DUPLICATE', pageNumbers: '4' }, true, [['customMode', 'DUPLICATE'], ['pageNumbers', '4']]],
    [{ customMode: 'DUPLICATE', pageNumbers: '  ' }, false, [['customMode', 'DUPLICATE']]],
  ] as const)('%j', (parameters, valid, rest) => {
    expect(validateReorganizeParameters(parameters)).toBe(valid);
    expect(fields(reorganizeOperationConfig, parameters)).toEqual([['fileInput', 'file:in.pdf'], ...rest]);
  });
});

describe('Remove Pages', () => {
  it.each([
    ['1,3,5-8,10', true],
    ['5-', true],
    ['2n+1', true],
    ['all', true],
    ['ALL', true],
    [' 1 , 2 ', true],
    ['(n*2)-1', true],
    ['0', false],
    ['1,,2', false],
    ['03', false],
    ['a-b', false],
    ['', false],
    ['1-0', false],
    ['x', false],
  ])('%j is valid: %s', (text, valid) => expect(isValidPageList(text)).toBe(valid));

  it('sends the list without white space', () => {
    expect(fields(removePagesOperationConfig, { pageNumbers: ' 1, 3 - 5 ' })).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['pageNumbers', '1,3-5'],
    ]);
  });
});

describe('Remove Blank Pages', () => {
  it('sends threshold and white percentage as decimal text; the check box is not a field', () => {
    expect(fields(removeBlanksOperationConfig, { ...defaultRemoveBlanksParameters, includeBlankPages: true })).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['threshold', '10'],
      ['whitePercent', '99.9'],
    ]);
  });

  it.each([
    [{ threshold: 255, whitePercent: 100 }, true],
    [{ threshold: 256, whitePercent: 99.9 }, false],
    [{ threshold: -1, whitePercent: 99.9 }, false],
    [{ threshold: 0, whitePercent: 0 }, false],
  ])('%j is valid: %s', (values, valid) => expect(validateRemoveBlanksParameters({ ...defaultRemoveBlanksParameters, ...values })).toBe(valid));

  it('a white percentage that is not a number becomes 0.1', () => {
    expect([whitePercentOf('abc'), whitePercentOf('42.5'), whitePercentOf(7)]).toEqual([0.1, 42.5, 7]);
  });

  it('unpacks an archive answer; keeps a PDF answer as a PDF under the input name', async () => {
    const archive = zipSync({ 'in_1.pdf': strToU8('%PDF-1.7 a'), 'in_2.pdf': strToU8('%PDF-1.7 b') });
    const unpacked = await removeBlanksOperationConfig.responseHandler!(new Blob([archive as BlobPart]), [pdf()]);
    expect((unpacked as File[]).map((file) => [file.name, file.type])).toEqual([
      ['in_1.pdf', 'application/pdf'],
      ['in_2.pdf', 'application/pdf'],
    ]);
    const single = await removeBlanksOperationConfig.responseHandler!(new Blob(['%PDF-1.7 kept']), [pdf()]);
    expect((single as File[]).map((file) => [file.name, file.type])).toEqual([['in.pdf', 'application/pdf']]);
  });
});

describe('Extract Pages', () => {
  it.each([
    ['odd & 1-10', 7, [1, 3, 5, 7]],
    ['3-1,9', 5, [1, 2, 3]],
    ['1-3, x', 5, [1, 2, 3]],
    ['x', 5, []],
    ['9-12', 5, []],
    ['1-999999999', 3, [1, 2, 3]],
  ])('%j on %i pages selects %j', (text, count, pages) => expect(selectedPages(text, count)).toEqual(pages));

  function run(text: string, counts: Record<string, number>) {
    const sent: [string, string][][] = [];
    const processor = createExtractProcessor({
      pageCount: async (file) => counts[file.name] ?? 0,
      http: {
        postForm: async (_url, form) => {
          sent.push(Array.from(form.entries(), ([k, v]) => [k, typeof v === 'string' ? v : (v as File).name]));
          return { data: new Blob(['%PDF-1.7'], { type: 'application/pdf' }), headers: {} };
        },
      },
    });
    const files = Object.keys(counts).map((name, i) => Object.assign(pdf(name), { fileId: `id-${i}` }) as unknown as QuorvaneFile);
    const context = { cancelToken: CancelToken.source().token, isCancelled: () => false, onStatus: () => {} };
    return { sent, result: processor({ pageNumbers: text }, files, context) };
  }

  it('sends the explicit page list and names the result; outputs report their input', async () => {
    const { sent, result } = run('odd & 1-10', { 'book.pdf': 7, 'notes.v2.pdf': 2 });
    const { files, sourceFileIds } = await result;
    expect(sent).toEqual([
      [['fileInput', 'book.pdf'], ['pageNumbers', '1,3,5,7']],
      [['fileInput', 'notes.v2.pdf'], ['pageNumbers', '1']],
    ]);
    expect(files.map((file) => [file.name, file.type])).toEqual([
      ['book_extracted_pages.pdf', 'application/pdf'],
      ['notes.v2_extracted_pages.pdf', 'application/pdf'],
    ]);
    expect(sourceFileIds).toEqual(['id-0', 'id-1']);
  });

  it('fails with "Failed to extract pages" before any request when no page is left', async () => {
    const { sent, result } = run('9-12', { 'a.pdf': 3, 'b.pdf': 20 });
    const error = await result.catch((failure: unknown) => failure);
    expect(sent).toEqual([]);
    await expect(extractPagesOperationConfig().getErrorMessage!(error)).resolves.toBe('Failed to extract pages');
  });
});

describe('Add Password', () => {
  const flags = ['preventAssembly', 'preventExtractContent', 'preventExtractForAccessibility', 'preventFillInForm', 'preventModify', 'preventModifyAnnotations', 'preventPrinting', 'preventPrintingFaithful'];
  it('default run: empty passwords, key length 128, every permission "false"', () => {
    expect(fields(addPasswordOperationConfig, defaultAddPasswordParameters)).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['password', ''],
      ['ownerPassword', ''],
      ['keyLength', '128'],
      ...flags.map((flag) => [flag, 'false']),
    ]);
  });

  it('256-bit and "Prevent printing" only', () => {
    const sent = fields(addPasswordOperationConfig, {
      ...defaultAddPasswordParameters,
      password: 'p',
      ownerPassword: 'o',
      keyLength: 256 as const,
      permissions: { ...defaultAddPasswordParameters.permissions, preventPrinting: true },
    });
    expect(Object.fromEntries(sent)).toMatchObject({ password: 'p', ownerPassword: 'o', keyLength: '256', preventPrinting: 'true', preventPrintingFaithful: 'false' });
    // The result keeps the input's name.
    expect(addPasswordOperationConfig.filePrefix).toBeUndefined();
  });
});

describe('Compress', () => {
  it.each([
    [{}, [['optimizeLevel', '5'], ['grayscale', 'false'], ['lineArt', 'false'], ['linearize', 'false']]],
    [{ compressionMethod: 'filesize', fileSizeValue: '2.5', fileSizeUnit: 'KB' }, [['expectedOutputSize', '2.5KB'], ['grayscale', 'false'], ['lineArt', 'false'], ['linearize', 'false']]],
    [{ compressionMethod: 'filesize', fileSizeValue: '' }, [['grayscale', 'false'], ['lineArt', 'false'], ['linearize', 'false']]],
    [{ lineArt: true, grayscale: true }, [['optimizeLevel', '5'], ['grayscale', 'true'], ['lineArt', 'true'], ['linearize', 'false'], ['lineArtThreshold', '50'], ['lineArtEdgeLevel', '3']]],
  ] as const)('%j', (values, rest) => {
    expect(fields(compressOperationConfig, { ...defaultCompressParameters, ...values })).toEqual([['fileInput', 'file:in.pdf'], ...rest]);
  });

  it('marks, levels and the server check', async () => {
    expect([detailMarkFor(42), detailMarkFor(20), detailMarkFor(80), detailMarkFor(27.5)]).toEqual([2, 1, 5, 1]);
    expect([0, 1, 9, 10].map((level) => validateCompressParameters({ ...defaultCompressParameters, compressionLevel: level }))).toEqual([false, true, true, false]);
    await expect(lineArtAvailable(async () => ({ data: false }))).resolves.toBe(false);
    await expect(lineArtAvailable(async () => ({ data: true }))).resolves.toBe(true);
    await expect(lineArtAvailable(async () => Promise.reject(new Error('down')))).resolves.toBe(true);
  });
});

describe('Split', () => {
  const p = (values: Partial<SplitParameters>): SplitParameters => ({ ...defaultSplitParameters, ...values });
  const sent = (values: Partial<SplitParameters>) =>
    Array.from(buildSplitFormData(p(values), pdf()).entries(), ([k, v]) => [k, typeof v === 'string' ? v : 'file']).slice(1);

  it.each([
    [{ method: 'byPages', pages: '1,5' }, '/api/v1/general/split-pages', [['pageNumbers', '1,5']]],
    [{ method: 'byChapters' }, '/api/v1/general/split-pdf-by-chapters', [['bookmarkLevel', '1'], ['includeMetadata', 'false'], ['allowDuplicates', 'false']]],
    [{ method: 'bySections', customPages: '2,4' }, '/api/v1/general/split-pdf-by-sections', [['horizontalDivisions', '2'], ['verticalDivisions', '2'], ['merge', 'false'], ['splitMode', 'SPLIT_ALL']]],
    [{ method: 'bySections', splitMode: 'CUSTOM', customPages: '2,4' }, '/api/v1/general/split-pdf-by-sections', [['horizontalDivisions', '2'], ['verticalDivisions', '2'], ['merge', 'false'], ['splitMode', 'CUSTOM'], ['pageNumbers', '2,4']]],
    [{ method: 'bySize', splitValue: '10MB' }, '/api/v1/general/split-by-size-or-count', [['splitType', '0'], ['splitValue', '10MB']]],
    [{ method: 'byPageCount', splitValue: '5' }, '/api/v1/general/split-by-size-or-count', [['splitType', '1'], ['splitValue', '5']]],
    [{ method: 'byDocCount', splitValue: '3' }, '/api/v1/general/split-by-size-or-count', [['splitType', '2'], ['splitValue', '3']]],
    [{ method: 'byPageDivider', duplexMode: true }, '/api/v1/misc/auto-split-pdf', [['duplexMode', 'true']]],
    [{ method: 'byPoster', xFactor: '', yFactor: '' }, '/api/v1/general/split-for-poster-print', [['pageSize', 'A4'], ['xFactor', '2'], ['yFactor', '2'], ['rightToLeft', 'false']]],
  ] as const)('%j posts to %s', (values, endpoint, rest) => {
    expect(splitEndpoint(p(values))).toBe(endpoint);
    expect(sent(values)).toEqual(rest);
  });

  it.each([
    [{ method: '' }, false],
    [{ method: 'byPages', pages: ' ' }, false],
    [{ method: 'bySections', splitMode: 'CUSTOM', customPages: '' }, false],
    [{ method: 'bySections', hDiv: '' }, false],
    [{ method: 'byPoster', xFactor: '' }, false],
    [{ method: 'byPageDivider' }, true],
    [{ method: 'byChapters', bookmarkLevel: '' }, false],
  ] as const)('%j is valid: %s', (values, valid) => expect(validateSplitParameters(p(values))).toBe(valid));

  it('asks availability by the chosen method; an unknown method cannot be sent', () => {
    expect(splitEndpointName(p({}))).toBe('split-pages');
    expect(splitEndpointName(p({ method: 'byDocCount' }))).toBe('split-by-size-or-count');
    expect(splitEndpointNames()).toEqual([...SPLIT_ENDPOINTS]);
    expect(() => splitEndpoint(p({ method: 'byMagic' as never }))).toThrow('Unknown split method: byMagic');
    expect(() => buildSplitFormData(p({ method: 'byMagic' as never }), pdf())).toThrow('Unknown split method: byMagic');
  });
});

describe('Crop', () => {
  it('fits a Letter page in the 250 px box', () => {
    const g = previewGeometry({ width: 612, height: 792 });
    expect(g.scale).toBeCloseTo(0.3157, 3);
    expect(g.width).toBeCloseTo(193.2, 1);
    expect(g.height).toBeCloseTo(250, 6);
    expect(g.offsetX).toBeCloseTo(28.4, 1);
    expect(g.offsetY).toBeCloseTo(0, 6);
  });

  it('a typed width larger than the page becomes the page width minus x', () => {
    expect(clampArea({ x: 100, y: 0, width: 900, height: 100 }, { width: 612, height: 792 }, 'width')).toEqual({ x: 100, y: 0, width: 512, height: 100 });
  });

  it.each([
    [{ x: 100, y: 0, width: 900, height: 100 }, { x: 0, y: 0, width: 612, height: 100 }],
    [{ x: 10.26, y: 5.04, width: 20.44, height: 30 }, { x: 10.3, y: 5, width: 20.4, height: 30 }],
    [{ x: 700, y: 700, width: 100, height: 200 }, { x: 512, y: 592, width: 100, height: 200 }],
    [{ x: -5, y: -5, width: 50, height: 50 }, { x: 0, y: 0, width: 50, height: 50 }],
  ])('clamps %j to %j on Letter', (area, clamped) => expect(clampArea(area, { width: 612, height: 792 })).toEqual(clamped));

  it('sends the area, or only autoCrop', () => {
    expect(fields(cropOperationConfig, { cropArea: { x: 1.5, y: 2, width: 300, height: 400 }, autoCrop: false })).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['x', '1.5'],
      ['y', '2'],
      ['width', '300'],
      ['height', '400'],
      ['autoCrop', 'false'],
      ['removeDataOutsideCrop', 'false'],
    ]);
    expect(fields(cropOperationConfig, { ...defaultCropParameters, autoCrop: true })).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['autoCrop', 'true'],
      ['removeDataOutsideCrop', 'false'],
    ]);
    expect(validateCropParameters({ cropArea: { x: 0, y: 0, width: 0, height: 10 }, autoCrop: false })).toBe(false);
  });
});

describe('Add Page Numbers', () => {
  it('sends every field as text', () => {
    expect(fields(addPageNumbersOperationConfig, defaultAddPageNumbersParameters)).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['customMargin', 'medium'],
      ['position', '8'],
      ['fontSize', '12'],
      ['fontType', 'Times'],
      ['startingNumber', '1'],
      ['pagesToNumber', ''],
      ['customText', ''],
      ['zeroPad', '0'],
    ]);
    expect(validateAddPageNumbersParameters({ ...defaultAddPageNumbersParameters, fontSize: 0 })).toBe(false);
  });

  it.each([
    ['5-9,2', 5],
    ['abc', 1],
    ['2n+1', 2],
    ['', 1],
    [' , 0-4, 7', 7],
    ['x, 3', 3],
  ])('selection %j previews page %i', (selection, page) => expect(previewPageOf(selection)).toBe(page));

  it('numbers are white on a dark page (luminance 128 or less), black on a light one', () => {
    const pixels = (value: number, count: number) => Array.from({ length: count * 4 }, (_, i) => (i % 4 === 3 ? 255 : value));
    expect(isLightImage(pixels(128, 4), 2, 2)).toBe(false);
    expect(isLightImage(pixels(129, 4), 2, 2)).toBe(true);
    expect(isLightImage(pixels(10, 200 * 300), 200, 300)).toBe(false);
  });
});

describe('Adjust page size/scale', () => {
  it('a factor of 0 cannot run; "Keep Original Size" sends KEEP', () => {
    expect(validateScalePagesParameters({ scaleFactor: 0, pageSize: 'KEEP' })).toBe(false);
    expect(fields(scalePagesOperationConfig, defaultScalePagesParameters)).toEqual([
      ['fileInput', 'file:in.pdf'],
      ['scaleFactor', '1'],
      ['pageSize', 'KEEP'],
    ]);
  });
});
