// The peer of the viewer's benchmark (bench/viewer-run.mjs): the rendering
// library's own viewer component (its legacy build, the one WebKit runs)
// showing the runner's document, with its worker script from this page's own
// assets and no evaluation of strings as code. The runner drives it through
// `window.peer` and polls the times (performance.now(), ms) it records.
//
// A page counts as painted at the first animation frame after the library
// has drawn it ("pagerendered"): the frame that shows it.

import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import { EventBus, PDFLinkService, PDFViewer, RenderingStates } from 'pdfjs-dist/legacy/web/pdf_viewer.mjs';
import 'pdfjs-dist/legacy/web/pdf_viewer.css';

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

interface State {
  error?: string;
  size?: number;
  /** When the document's bytes were in the page. */
  bytes?: number;
  /** When each page (1-based) was last painted, since it was last asked for. */
  painted: Record<number, number>;
}

const state: State = { painted: {} };
let viewer: PDFViewer | null = null;

/** The container takes the size of the program's viewport, so both draw the same pixels. */
function sizeContainer(width: number, height: number) {
  const container = document.getElementById('viewerContainer') as HTMLDivElement;
  Object.assign(container.style, { position: 'absolute', left: '0', top: '0', width: `${width}px`, height: `${height}px`, overflow: 'auto' });
  document.body.style.margin = '0';
  return container;
}

const paintedNextFrame = (page: number) =>
  requestAnimationFrame(() => {
    if (!(page in state.painted)) state.painted[page] = performance.now();
  });

async function open(url: string, width: number, height: number) {
  const answer = await fetch(url, { cache: 'no-store' });
  if (!answer.ok) throw new Error(`GET ${url} answered ${answer.status}`);
  const data = new Uint8Array(await answer.arrayBuffer());
  state.size = data.byteLength;
  state.bytes = performance.now();
  const container = sizeContainer(width, height);
  const eventBus = new EventBus();
  const linkService = new PDFLinkService({ eventBus });
  const shown = new PDFViewer({ container, eventBus, linkService });
  viewer = shown;
  linkService.setViewer(shown);
  eventBus.on('pagerendered', ({ pageNumber }: { pageNumber: number }) => paintedNextFrame(pageNumber));
  eventBus.on('pagesinit', () => {
    shown.currentScaleValue = 'page-width';
  });
  const document = await pdfjs.getDocument({ data, isEvalSupported: false }).promise;
  shown.setDocument(document);
  linkService.setDocument(document, null);
}

const peer = {
  /** Fetches the document (untimed), then shows it; the times come in `state()`. */
  open(url: string, width: number, height: number): void {
    open(url, width, height).catch((error: unknown) => {
      state.error = String(error instanceof Error ? error.stack || error.message : error);
    });
  },

  state(): State {
    return state;
  },

  pages(): number {
    return viewer?.pagesCount ?? 0;
  },

  /** The scrolling box. */
  container(): HTMLElement {
    return document.getElementById('viewerContainer') as HTMLElement;
  },

  /** How many pages show a part of themselves not yet drawn (none drawn, or drawing). */
  blankVisible(): number {
    if (!viewer) return 0;
    const box = peer.container().getBoundingClientRect();
    let blank = 0;
    const around = viewer.currentPageNumber;
    for (let page = Math.max(1, around - 3); page <= Math.min(viewer.pagesCount, around + 3); page += 1) {
      const view = viewer.getPageView(page - 1);
      const rect = view?.div.getBoundingClientRect();
      if (!view || !rect || rect.bottom <= box.top || rect.top >= box.bottom) continue;
      if (view.renderingState !== RenderingStates.FINISHED) blank += 1;
    }
    return blank;
  },

  /** Goes to `page` (1-based) and answers when it was asked; its paint comes in `state()`. */
  jump(page: number): number {
    if (!viewer) throw new Error('no document shown');
    delete state.painted[page];
    const asked = performance.now();
    viewer.currentPageNumber = page;
    // A page still drawn from before shows in the next frame.
    if (viewer.getPageView(page - 1)?.renderingState === RenderingStates.FINISHED) paintedNextFrame(page);
    return asked;
  },
};

(window as unknown as { peer: typeof peer }).peer = peer;
