// A stand-in for the rendering library in unit tests. A fake PDF is the text
// "%PDF-fake " followed by the JSON of its description; cut short, it is an
// invalid PDF, as a real one cut short before its pages would be.

import type { PdfDocument, PdfLibrary, PdfLoadingTask, PdfPage, PdfRangeSource, PdfSource, PdfViewport } from '../pdfLibrary.ts';

export interface FakePageSpec {
  width?: number;
  height?: number;
  rotate?: number;
  /** Drawing the page fails with this message ("" for an error without one). */
  fail?: string;
}

export interface FakePdfSpec {
  pages: FakePageSpec[];
  /** Loading asks for a password. */
  password?: boolean;
  /** Opens, but is encrypted (an owner password only). */
  encrypted?: boolean;
  /** Loading fails with this (non-password) message. */
  loadError?: string;
  /** Bytes of padding after the description, to make a large file. */
  padding?: number;
  /** Read a range at a time, it is an invalid PDF (its whole bytes are fine). */
  needsWholeFile?: boolean;
}

const MAGIC = '%PDF-fake ';

export function fakePdfBytes(spec: FakePdfSpec): Uint8Array<ArrayBuffer> {
  const head = new TextEncoder().encode(`${MAGIC}${JSON.stringify({ ...spec, padding: undefined })}\n`);
  const bytes = new Uint8Array(head.length + (spec.padding ?? 0));
  bytes.set(head);
  return bytes;
}

export function fakePdfFile(spec: FakePdfSpec, name = 'doc.pdf', type = 'application/pdf'): File {
  return new File([fakePdfBytes(spec)], name, { type, lastModified: 1000 });
}

function named(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

export interface RenderCall {
  pageNumber: number;
  scale: number;
  rotation: number | undefined;
  canvas: { width: number; height: number };
}

export class FakePdfDocument implements PdfDocument {
  destroyed = false;
  destroyError: Error | null = null;

  constructor(
    readonly spec: FakePdfSpec,
    private readonly library: FakePdfLibrary,
  ) {}

  get numPages(): number {
    return this.spec.pages.length;
  }

  async getPage(pageNumber: number): Promise<PdfPage> {
    const page = this.spec.pages[pageNumber - 1];
    if (!page) throw new Error('Invalid page request.');
    const library = this.library;
    const rotate = page.rotate ?? 0;
    const viewportOf = (scale: number, rotation = rotate): PdfViewport => {
      const [w, h] = [(page.width ?? 595) * scale, (page.height ?? 842) * scale];
      return rotation % 180 === 0 ? { width: w, height: h } : { width: h, height: w };
    };
    let lastScale = 1;
    let lastRotation: number | undefined;
    return {
      rotate,
      getViewport: ({ scale, rotation }) => {
        lastScale = scale;
        lastRotation = rotation;
        return viewportOf(scale, rotation);
      },
      render: ({ canvas }) => {
        library.renders.push({
          pageNumber,
          scale: lastScale,
          rotation: lastRotation,
          canvas: { width: canvas.width, height: canvas.height },
        });
        const failure = page.fail;
        return { promise: failure === undefined ? Promise.resolve() : Promise.reject(new Error(failure)) };
      },
      cleanup: () => true,
    };
  }

  async getMetadata() {
    return { info: { EncryptFilterName: this.spec.encrypted ? 'Standard' : null } };
  }

  async destroy(): Promise<void> {
    this.destroyed = true;
    if (this.destroyError) throw this.destroyError;
  }
}

interface PendingLoad {
  source: PdfSource;
  finish(): void;
}

export class FakePdfLibrary implements PdfLibrary {
  readonly sources: PdfSource[] = [];
  /** The byte length of each load's data (the data itself is taken over), or "range" for a ranged load. */
  readonly loadedBytes: Array<number | string | null> = [];
  readonly documents: FakePdfDocument[] = [];
  readonly renders: RenderCall[] = [];
  destroyedTasks = 0;
  /** While true, loads wait until `finishLoads` is called. */
  holdLoads = false;
  private readonly pending: PendingLoad[] = [];

  getDocument(source: PdfSource): PdfLoadingTask {
    this.sources.push(source);
    this.loadedBytes.push(source.range ? `range of ${source.range.length} from ${source.range.initialData.byteLength}` : (source.data?.byteLength ?? null));
    // The real library takes the bytes over to its worker.
    const bytes = source.data ? new Uint8Array(structuredClone(source.data.buffer, { transfer: [source.data.buffer] })) : null;
    const load = async () => (source.range ? this.parseRanged(source.range, source) : this.parse(bytes, source));
    const promise = this.holdLoads
      ? new Promise<void>((finish) => this.pending.push({ source, finish })).then(load)
      : Promise.resolve().then(load);
    return {
      promise,
      destroy: async () => {
        this.destroyedTasks += 1;
      },
    };
  }

  /** How often the pool let go of what the library keeps between documents. */
  idleReleases = 0;
  releaseIdle(): void {
    this.idleReleases += 1;
  }

  finishLoads(): void {
    for (const load of this.pending.splice(0)) load.finish();
  }

  get liveDocuments(): FakePdfDocument[] {
    return this.documents.filter((document) => !document.destroyed);
  }

  private async parseRanged(range: PdfRangeSource, source: PdfSource): Promise<FakePdfDocument> {
    const rest = await range.read(range.initialData.byteLength, range.length);
    const bytes = new Uint8Array(range.length);
    bytes.set(range.initialData);
    bytes.set(rest, range.initialData.byteLength);
    const document = this.parse(bytes, source);
    if (document.spec.needsWholeFile) {
      document.destroyed = true;
      throw named('InvalidPDFException', 'Invalid PDF structure.');
    }
    return document;
  }

  private parse(bytes: Uint8Array | null, source: PdfSource): FakePdfDocument {
    if (!bytes) throw named('MissingPDFException', `Missing PDF "${source.url ?? ''}".`);
    const text = new TextDecoder().decode(bytes);
    if (!text.startsWith(MAGIC)) throw named('InvalidPDFException', 'Invalid PDF structure.');
    const line = text.slice(MAGIC.length).split('\n')[0] ?? '';
    let spec: FakePdfSpec;
    try {
      spec = JSON.parse(line) as FakePdfSpec;
    } catch {
      throw named('InvalidPDFException', 'Invalid PDF structure.');
    }
    if (spec.password) throw named('PasswordException', 'No password given');
    if (spec.loadError) throw named('UnknownErrorException', spec.loadError);
    const document = new FakePdfDocument(spec, this);
    this.documents.push(document);
    return document;
  }
}

/** Canvases that report their size instead of drawing: toDataURL answers "data:<type>;fake,<w>x<h>". */
export function installFakeCanvas(): () => void {
  const proto = HTMLCanvasElement.prototype;
  const getContext = Object.getOwnPropertyDescriptor(proto, 'getContext');
  const toDataURL = Object.getOwnPropertyDescriptor(proto, 'toDataURL');
  const context = new Proxy(
    {},
    {
      get: (_target, name) => (name === 'createLinearGradient' ? () => ({ addColorStop: () => {} }) : () => {}),
      set: () => true,
    },
  );
  Object.defineProperty(proto, 'getContext', { configurable: true, value: () => context });
  Object.defineProperty(proto, 'toDataURL', {
    configurable: true,
    value(this: HTMLCanvasElement, type = 'image/png') {
      return `data:${type};fake,${this.width}x${this.height}`;
    },
  });
  return () => {
    if (getContext) Object.defineProperty(proto, 'getContext', getContext);
    if (toDataURL) Object.defineProperty(proto, 'toDataURL', toDataURL);
  };
}

/** A page that is never hidden, or one the test hides and shows. */
export class FakeVisibility {
  hidden = false;
  private listeners = new Set<() => void>();
  isHidden = () => this.hidden;
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  set(hidden: boolean): void {
    this.hidden = hidden;
    for (const listener of this.listeners) listener();
  }
}
