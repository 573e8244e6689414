import { PdfAnnotationLineEnding, PdfAnnotationSubtype, PdfStandardFont, type PdfAnnotationObject } from '@embedpdf/models';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { findImageData } from './api/imageSearch.ts';
import { annotationKind, colourPatch, menuControls, shownColour, shownWidth, widthRange } from './api/menuRules.ts';
import { TOOL_DEFINITIONS, buildToolPreset, toolDefinition } from './api/presets.ts';
import { SettledSteps } from './api/settledSteps.ts';
import { placementPreviewSize, renderTextSignature, textSignatureLayout } from './api/signatureImage.ts';
import { StampImageRestorer, TimerSet, type StampRestoreDeps } from './api/stampRestore.ts';

const anno = (fields: Record<string, unknown>): PdfAnnotationObject =>
  ({ id: 'a1', pageIndex: 0, rect: { origin: { x: 0, y: 0 }, size: { width: 10, height: 10 } }, ...fields }) as unknown as PdfAnnotationObject;

const PNG_A = 'data:image/png;base64,iVBORw0KGgo=';
const PNG_B = 'data:image/png;base64,iVBORw0KGgoB';

describe('style presets', () => {
  it.each([
    ['highlight', {}, { color: '#ffd54f', strokeColor: '#ffd54f', opacity: 0.6 }],
    ['underline', {}, { color: '#ffb300', opacity: 1 }],
    ['squiggly', { color: '#123456', opacity: 0.3 }, { color: '#123456', strokeColor: '#123456', opacity: 0.3 }],
    ['ink', {}, { strokeColor: '#1f2933', opacity: 1, strokeWidth: 2 }],
    ['inkHighlighter', {}, { strokeColor: '#ffd54f', opacity: 0.6, strokeWidth: 6 }],
    ['signatureInk', { thickness: 4 }, { strokeColor: '#1f2933', strokeWidth: 4 }],
    ['text', {}, { fontColor: '#111111', fontSize: 14, fontFamily: PdfStandardFont.Helvetica, textAlign: 0, opacity: 1, strokeWidth: 1 }],
    ['text', { fillColor: '#eeeeee', fontFamily: 'Courier' }, { color: '#eeeeee', backgroundColor: '#eeeeee', fontFamily: PdfStandardFont.Courier }],
    ['note', {}, { fontColor: '#111111', color: '#ffd54f', backgroundColor: '#ffd54f', fontSize: 12, strokeWidth: 0, contents: 'Note', icon: 'Comment' }],
    ['note', { icon: 'Key', contents: 'Look' }, { icon: 'Key', contents: 'Look' }],
    ['note', { icon: 'Skull' }, { icon: 'Comment' }],
    ['square', {}, { color: '#0000ff', strokeColor: '#cf5b5b', opacity: 0.5, fillOpacity: 0.5, strokeOpacity: 0.5, strokeWidth: 1 }],
    ['polygon', { borderWidth: 3, fillColor: '#00ff00' }, { color: '#00ff00', strokeWidth: 3 }],
    ['line', {}, { strokeColor: '#1565c0', opacity: 1, strokeWidth: 2 }],
    ['lineArrow', { borderWidth: 5 }, { strokeWidth: 5, lineEndings: { start: PdfAnnotationLineEnding.None, end: PdfAnnotationLineEnding.ClosedArrow } }],
    ['polyline', { color: '#ff0000' }, { strokeColor: '#ff0000', strokeWidth: 2 }],
    ['stamp', { imageSrc: PNG_A, imageSize: { width: 40, height: 20 } }, { imageSrc: PNG_A, imageSize: { width: 40, height: 20 } }],
  ])('%s with %j', (tool, options, expected) => {
    expect(buildToolPreset(tool, options)).toMatchObject(expected);
  });

  it('has no preset for "select" or unknown tools, and copies custom data into every preset', () => {
    expect(buildToolPreset('select')).toBeNull();
    expect(buildToolPreset('nothing')).toBeNull();
    expect(buildToolPreset('ink', { customData: { batch: 7 } })?.custom).toEqual({ batch: 7, toolId: 'ink' });
    expect(buildToolPreset('stamp')).toEqual({ custom: { toolId: 'stamp' } });
  });

  it('registers 17 tools; a note made with the registered defaults sits on #fff8e1', () => {
    expect(TOOL_DEFINITIONS.map((tool) => tool.id)).toHaveLength(17);
    expect(toolDefinition('note')?.defaults).toMatchObject({ color: '#fff8e1', contents: 'Note' });
    expect(toolDefinition('signatureStamp')?.name).toBe('Digital Signature');
  });

  it.each([
    ['ink', anno({ type: PdfAnnotationSubtype.INK, strokeColor: '#FFD54F' }), 10],
    ['inkHighlighter', anno({ type: PdfAnnotationSubtype.INK, strokeColor: '#FFD54F' }), 8],
    ['inkHighlighter', anno({ type: PdfAnnotationSubtype.INK, strokeColor: '#000000' }), 0],
    ['lineArrow', anno({ type: PdfAnnotationSubtype.LINE, lineEndings: { end: PdfAnnotationLineEnding.ClosedArrow } }), 9],
    ['lineArrow', anno({ type: PdfAnnotationSubtype.LINE }), 0],
    ['note', anno({ type: PdfAnnotationSubtype.FREETEXT }), 8],
    ['stamp', anno({ type: PdfAnnotationSubtype.STAMP }), 5],
    ['signatureStamp', anno({ type: PdfAnnotationSubtype.STAMP }), 0],
    ['signatureInk', anno({ type: PdfAnnotationSubtype.INK }), 0],
  ])('%s scores %#', (tool, annotation, score) => {
    expect(toolDefinition(tool)?.matchScore(annotation)).toBe(score);
  });
});

describe('annotation menu', () => {
  it.each([
    [{ type: PdfAnnotationSubtype.HIGHLIGHT }, 'textMarkup', ['colour', 'opacity', 'delete'], null],
    [{ type: PdfAnnotationSubtype.INK }, 'ink', ['colour', 'width', 'delete'], 12],
    [{ type: PdfAnnotationSubtype.INK, custom: { toolId: 'inkHighlighter' } }, 'inkHighlighter', ['colour', 'width', 'opacity', 'delete'], 20],
    [{ type: PdfAnnotationSubtype.FREETEXT, custom: { toolId: 'note' } }, 'note', ['textColour', 'background', 'editText', 'properties', 'delete'], null],
    [{ type: PdfAnnotationSubtype.CIRCLE }, 'shape', ['strokeColour', 'fillColour', 'properties', 'delete'], null],
    [{ type: PdfAnnotationSubtype.POLYLINE }, 'line', ['colour', 'width', 'delete'], 12],
    [{ type: PdfAnnotationSubtype.STAMP }, 'stamp', ['delete'], null],
    [{ type: PdfAnnotationSubtype.LINK }, 'other', ['colour', 'delete'], null],
  ])('%j is %s', (fields, kind, controls, maxWidth) => {
    const annotation = anno(fields);
    expect(annotationKind(annotation)).toBe(kind);
    expect(menuControls(annotationKind(annotation))).toEqual(controls);
    expect(widthRange(annotationKind(annotation))?.max ?? null).toBe(maxWidth);
  });

  it.each([
    [{ type: PdfAnnotationSubtype.FREETEXT, fontColor: '#222222', color: '#ffffff' }, '#222222'],
    [{ type: PdfAnnotationSubtype.SQUARE, strokeColor: '#cf5b5b', color: '#0000ff' }, '#cf5b5b'],
    [{ type: PdfAnnotationSubtype.LINE, strokeColor: '#1565c0' }, '#1565c0'],
    [{ type: PdfAnnotationSubtype.HIGHLIGHT, color: '#ffd54f' }, '#ffd54f'],
    [{ type: PdfAnnotationSubtype.LINK }, '#000000'],
  ])('%j shows %s', (fields, colour) => {
    expect(shownColour(anno(fields))).toBe(colour);
  });

  it.each([
    [{ strokeWidth: 3, borderWidth: 5 }, 3],
    [{ borderWidth: 5 }, 5],
    [{ lineWidth: 4 }, 4],
    [{ thickness: 7 }, 7],
    [{}, 2],
  ])('width of %j is %i', (fields, width) => {
    expect(shownWidth(anno({ type: PdfAnnotationSubtype.INK, ...fields }))).toBe(width);
  });

  it.each([
    ['stroke', { type: PdfAnnotationSubtype.SQUARE, strokeWidth: 3 }, { strokeColor: '#ff0000', color: '#0000ff', strokeWidth: 3 }],
    ['fill', { type: PdfAnnotationSubtype.SQUARE }, { color: '#ff0000', strokeColor: '#000000', strokeWidth: 2 }],
    ['background', { type: PdfAnnotationSubtype.FREETEXT }, { backgroundColor: '#ff0000', fillColor: '#ff0000', color: '#ff0000' }],
    ['text', { type: PdfAnnotationSubtype.FREETEXT, contents: 'Hi' }, { fontColor: '#ff0000', fontSize: 14, fontFamily: PdfStandardFont.Helvetica, contents: 'Hi' }],
    ['main', { type: PdfAnnotationSubtype.HIGHLIGHT, opacity: 0.4 }, { color: '#ff0000', strokeColor: '#ff0000', fillColor: '#ff0000', opacity: 0.4 }],
    ['main', { type: PdfAnnotationSubtype.LINE }, { color: '#ff0000', strokeColor: '#ff0000', strokeWidth: 2 }],
    ['main', { type: PdfAnnotationSubtype.INK, strokeWidth: 5, opacity: 0.5 }, { strokeColor: '#ff0000', strokeWidth: 5, opacity: 0.5 }],
  ] as const)('%s colour of %j', (target, fields, expected) => {
    expect(colourPatch(anno(fields), target, '#ff0000')).toMatchObject(expected);
  });
});

describe('typed signature image', () => {
  it('pads a 16 px name by 13 px across and 10 px down, and draws at twice the size', () => {
    const layout = textSignatureLayout('  Ann Lee ', 70, { fontSize: 16 });
    expect(layout).toMatchObject({ text: 'Ann Lee', paddingX: 13, paddingY: 10, logical: { width: 96, height: 36 }, display: { width: 96, height: 36 }, pixels: { width: 192, height: 72 } });
  });

  it.each([
    ['fits a wide preview by height', { width: 400, height: 18 }, { width: 48, height: 18 }],
    ['fits a tall preview by width', { width: 48, height: 400 }, { width: 48, height: 18 }],
    ['keeps 12 by 12 at least', { width: 4, height: 4 }, { width: 12, height: 12 }],
  ])('%s', (_name, preview, display) => {
    expect(textSignatureLayout('Ann Lee', 70, { fontSize: 16 }, preview)?.display).toEqual(display);
  });

  it('gives no image for a blank name, and small fonts keep 4 px padding and a 12 px box', () => {
    expect(textSignatureLayout('   ', 50)).toBeNull();
    expect(textSignatureLayout('i', 0, { fontSize: 2 })).toMatchObject({ paddingX: 4, paddingY: 4, logical: { width: 12, height: 12 } });
  });

  function fakeCanvas(textWidth: number) {
    const drawn: { text: string; x: number; y: number; font: string; align: string; colour: string; scale: [number, number] }[] = [];
    let scale: [number, number] = [1, 1];
    const context = {
      font: '',
      fillStyle: '',
      textAlign: 'start',
      textBaseline: 'alphabetic',
      measureText: () => ({ width: textWidth }),
      scale: (x: number, y: number) => {
        scale = [x, y];
      },
      fillText(text: string, x: number, y: number) {
        drawn.push({ text, x, y, font: this.font, align: this.textAlign, colour: this.fillStyle, scale });
      },
    };
    const canvas = { width: 0, height: 0, getContext: () => context, toDataURL: () => 'data:image/png;base64,AAAA' };
    return { canvas: canvas as unknown as HTMLCanvasElement, drawn };
  }

  it.each([
    ['left', 13],
    ['center', 48],
    ['right', 83],
  ] as const)('draws the name %s-aligned at x %i, centred in height, at twice the size', (align, x) => {
    const { canvas, drawn } = fakeCanvas(70);
    const image = renderTextSignature(' Ann Lee ', { fontSize: 16, fontFamily: 'Courier', color: '#112233', align }, null, () => canvas);
    expect(image).toEqual({ dataUrl: 'data:image/png;base64,AAAA', pixelWidth: 192, pixelHeight: 72, displayWidth: 96, displayHeight: 36 });
    expect(canvas.width).toBe(192);
    expect(drawn).toEqual([{ text: 'Ann Lee', x, y: 18, font: '16px Courier', align, colour: '#112233', scale: [2, 2] }]);
  });

  it('draws nothing for a blank name', () => {
    const { canvas, drawn } = fakeCanvas(70);
    expect(renderTextSignature('  ', {}, null, () => canvas)).toBeNull();
    expect(drawn).toEqual([]);
  });

  it.each([
    ['small images keep their size', { width: 100, height: 50 }, { width: 1000, height: 800 }, { width: 100, height: 50 }],
    ['wide images fit 15rem', { width: 600, height: 100 }, { width: 2000, height: 2000 }, { width: 240, height: 40 }],
    ['a narrow area fits 35 %', { width: 400, height: 100 }, { width: 400, height: 2000 }, { width: 140, height: 35 }],
    ['never below 0.75rem', { width: 1000, height: 10 }, { width: 1000, height: 1000 }, { width: 240, height: 12 }],
  ])('placement preview: %s', (_name, image, area, size) => {
    expect(placementPreviewSize(image, area, 16)).toEqual(size);
  });
});

describe('deep image search', () => {
  const deep = (levels: number) => {
    let value: unknown = PNG_A;
    for (let i = 0; i < levels; i += 1) value = { inner: value };
    return value;
  };

  it.each([
    ['image source first', { imageSrc: PNG_A, data: PNG_B }, PNG_A],
    ['field order, not key order', { data: PNG_B, appearance: PNG_A }, PNG_A],
    ['inside custom data', { custom: { signature: { images: ['x', PNG_B] } } }, PNG_B],
    ['five levels under a field', { asset: deep(4) }, PNG_A],
    ['not past six levels', { asset: deep(6) }, null],
    ['no other data URLs', { imageSrc: 'data:application/pdf;base64,JVBERi0=', contents: 'hello' }, null],
    ['no other fields', { name: PNG_A }, null],
  ])('%s', (_name, fields, expected) => {
    expect(findImageData(fields)).toBe(expected);
  });

  it('visits each object once (cycles end)', () => {
    const custom: Record<string, unknown> = { a: {} };
    custom.self = custom;
    (custom.a as Record<string, unknown>).back = custom;
    expect(findImageData({ custom })).toBeNull();
    custom.z = PNG_B;
    expect(findImageData({ custom })).toBe(PNG_B);
  });
});

describe('stamp images across undo', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const images = new Map<string, string>();
    const calls: string[] = [];
    const created: { pageIndex: number; annotation: PdfAnnotationObject; image: string }[] = [];
    let next = 0;
    const deps: StampRestoreDeps = {
      getImage: (id) => images.get(id),
      setImage: (id, image) => images.set(id, image),
      deleteStamp: (pageIndex, id) => calls.push(`delete ${pageIndex} ${id}`),
      createStamp: (pageIndex, annotation, image) => {
        calls.push(`create ${pageIndex} ${annotation.id}`);
        created.push({ pageIndex, annotation, image });
      },
      newId: () => `new-${(next += 1)}`,
    };
    return { restorer: new StampImageRestorer(deps), images, calls, created };
  }

  const stamp = (fields: Record<string, unknown> = {}) => anno({ id: 's1', pageIndex: 2, type: PdfAnnotationSubtype.STAMP, ...fields });

  it('a stamp brought back without its picture is replaced by one with the remembered image', () => {
    const { restorer, images, calls, created } = setup();
    images.set('s1', PNG_A);
    restorer.onEvent({ type: 'create', annotation: stamp(), pageIndex: 2, committed: false });
    restorer.onEvent({ type: 'create', annotation: stamp(), pageIndex: 2, committed: true });
    vi.advanceTimersByTime(99);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual(['delete 2 s1']);
    vi.advanceTimersByTime(50);
    expect(calls).toEqual(['delete 2 s1', 'create 2 new-1']);
    expect(created[0]).toMatchObject({ image: PNG_A, annotation: { imageSrc: PNG_A, author: 'Digital Signature', subject: 'Digital Signature' } });
    expect(images.get('new-1')).toBe(PNG_A);
    // The replacement's own events leave it alone.
    restorer.onEvent({ type: 'create', annotation: created[0]!.annotation, pageIndex: 2, committed: false });
    restorer.onEvent({ type: 'create', annotation: created[0]!.annotation, pageIndex: 2, committed: true, ctx: { data: new ArrayBuffer(4) } });
    vi.advanceTimersByTime(1000);
    expect(calls).toHaveLength(2);
  });

  it('a stamp created with its picture is kept, and one showing another picture is replaced at once', () => {
    const { restorer, images, calls } = setup();
    restorer.onEvent({ type: 'create', annotation: stamp({ imageSrc: PNG_A }), pageIndex: 2, committed: true, ctx: { data: new ArrayBuffer(4) } });
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual([]);
    expect(images.get('s1')).toBe(PNG_A);
    restorer.onEvent({ type: 'update', annotation: stamp({ imageSrc: PNG_A }), patch: { imageSrc: PNG_B } as never, pageIndex: 2, committed: false });
    expect(calls).toEqual(['delete 2 s1']);
    vi.advanceTimersByTime(50);
    expect(calls).toEqual(['delete 2 s1', 'create 2 new-1']);
  });

  it.each([
    ['before the 100 ms step', 10],
    ['between the delete and the re-create', 120],
  ])('a document change %s drops the pending steps: nothing lands in the next document', (_name, at) => {
    const { restorer, images, calls } = setup();
    images.set('s1', PNG_A);
    restorer.onEvent({ type: 'create', annotation: stamp(), pageIndex: 2, committed: true });
    vi.advanceTimersByTime(at);
    const before = [...calls];
    restorer.cancel();
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(before);
    expect(calls.filter((c) => c.startsWith('create'))).toEqual([]);
    restorer.onEvent({ type: 'create', annotation: stamp(), pageIndex: 2, committed: true });
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(before);
    expect(restorer.pendingSteps).toBe(0);
  });

  it('a cancelled timer set runs nothing, now or later', () => {
    const timers = new TimerSet();
    const run = vi.fn();
    timers.schedule(run, 50);
    timers.cancelAll();
    timers.schedule(run, 10);
    vi.advanceTimersByTime(100);
    expect(run).not.toHaveBeenCalled();
  });
});

describe('undo and redo wait for the document to settle', () => {
  function source(pending: boolean) {
    const listeners = new Set<() => void>();
    const state = { pending };
    return {
      state,
      listeners,
      emit: () => Array.from(listeners).forEach((listener) => listener()),
      hasPendingChanges: () => state.pending,
      onChange: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
  }

  it('runs at once when nothing is being written', () => {
    const ran: string[] = [];
    new SettledSteps(source(false)).run(() => ran.push('undo'));
    expect(ran).toEqual(['undo']);
  });

  it('holds steps while a change is being written and runs them in order once it is, then stops listening', () => {
    const s = source(true);
    const steps = new SettledSteps(s);
    const ran: string[] = [];
    steps.run(() => ran.push('undo'));
    steps.run(() => ran.push('redo'));
    s.emit();
    expect(ran).toEqual([]);
    s.state.pending = false;
    s.emit();
    expect(ran).toEqual(['undo', 'redo']);
    expect(s.listeners.size).toBe(0);
  });

  it('a step that starts another write makes the next one wait again', () => {
    const s = source(false);
    const steps = new SettledSteps(s);
    const ran: string[] = [];
    s.state.pending = true;
    steps.run(() => ran.push('undo'));
    s.state.pending = false;
    steps.run(() => {
      ran.push('redo');
    });
    expect(ran).toEqual([]);
    s.emit();
    expect(ran).toEqual(['undo', 'redo']);
    steps.dispose();
    s.state.pending = true;
    steps.run(() => ran.push('again'));
    steps.dispose();
    s.state.pending = false;
    s.emit();
    expect(ran).toEqual(['undo', 'redo']);
  });
});
