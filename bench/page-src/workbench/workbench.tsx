// The page editor on the runner's 1,000-page document (GET /file), inside
// the web UI's own providers: (a) from choosing the page editor until the
// first 8 page pictures show, (b) from jumping to the last page until the
// cards then in view have pictures, each against the rendering library
// drawing the same pages from the same bytes in this page; (c) Export PDF
// with a split after page 500 and pages 1-10 turned, until the ZIP's bytes
// exist (the runner times qpdf making the same parts). Times (ms) go to
// /result, with where the export's time goes.

import '@mantine/core/styles.css';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { PDFDocument } from 'pdf-lib';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { LocalisationContext } from '../../../frontend/src/components/LocalisationContext.tsx';
import { createLocalisation } from '../../../frontend/src/lib/i18n/i18n.ts';
import { pdfWorkerManager } from '../../../frontend/src/features/engines/index.ts';
import { DesktopFilesContext, FileContextProvider, useFileActions, type FileContextService, type SaveToDiskService } from '../../../frontend/src/features/files/index.ts';
import { NavigationProvider, RightRailProvider } from '../../../frontend/src/features/workbench/navigation/index.ts';
import {
  buildParts,
  exportAllPages,
  PageEditor,
  PageEditorProvider,
  planParts,
  usePageEditor,
  zipParts,
  type ExportDeps,
  type ExportPlanInput,
  type PageEditorContextValue,
} from '../../../frontend/src/features/workbench/pageEditor/index.ts';

const params = new URLSearchParams(location.search);
const server = `http://127.0.0.1:${params.get('port') ?? ''}`;
const rounds = Number(params.get('rounds') ?? 5);
const expectedPages = Number(params.get('pages') ?? 1000);

let files!: FileContextService;
let editor!: PageEditorContextValue;
let show!: (shown: boolean) => void;
let saved: ((file: File) => void) | null = null;

const save: SaveToDiskService = {
  async saveToDisk(file) {
    saved?.(file);
    return { status: 'saved', path: '/bench/out.zip' };
  },
};

function Grab() {
  files = useFileActions().actions;
  editor = usePageEditor();
  const [shown, setShown] = useState(false);
  show = (value) => flushSync(() => setShown(value));
  return shown ? <PageEditor /> : null;
}

const until = (check: () => boolean, what: string, limitMs = 300000): Promise<void> =>
  new Promise((resolve, reject) => {
    const start = performance.now();
    const poll = () => {
      if (check()) return resolve();
      if (performance.now() - start > limitMs) return reject(new Error(`no ${what} within ${limitMs} ms`));
      requestAnimationFrame(poll);
    };
    poll();
  });

/** Cards (by shown number) whose picture has loaded. */
function pictured(numbers: number[]): boolean {
  return numbers.every((n) => {
    const image = document.querySelector<HTMLImageElement>(`[data-page-number="${n}"] img`);
    return !!image && image.complete && image.naturalWidth > 0;
  });
}

/** Numbers of the cards now inside the editor's scrolling area. */
function cardsInView(): number[] {
  const scroller = document.querySelector('[data-testid="page-editor-scroll"]')!.getBoundingClientRect();
  return Array.from(document.querySelectorAll<HTMLElement>('[data-page-number]'))
    .filter((card) => {
      const box = card.getBoundingClientRect();
      return box.bottom > scroller.top && box.top < scroller.bottom;
    })
    .map((card) => Number(card.dataset.pageNumber));
}

/** The peer: the rendering library drawing these pages from the bytes as the page pictures are drawn (scale 1, JPEG at 80). */
async function drawDirectly(file: File, pages: number[]): Promise<void> {
  const document_ = await pdfWorkerManager.createDocument(await file.arrayBuffer());
  try {
    for (const n of pages) {
      const page = await document_.getPage(n);
      const viewport = page.getViewport({ scale: 1 });
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await page.render({ canvasContext: canvas.getContext('2d')!, canvas, viewport }).promise;
      canvas.toDataURL('image/jpeg', 0.8);
      canvas.width = 0;
      page.cleanup();
    }
  } finally {
    await pdfWorkerManager.destroyDocument(document_);
  }
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

function exportDeps(): ExportDeps {
  return {
    save,
    source: (id) => {
      const stub = files.getQuorvaneFileStub(id);
      return stub ? { file: files.getFile(id) ?? null, name: stub.name } : undefined;
    },
    replaceWithNewFiles: () => Promise.reject(new Error('not in this bench')),
  };
}

function exportInput(): ExportPlanInput {
  const state = editor.controller.store.getState();
  const document_ = state.document!;
  return {
    pages: document_.pages,
    pendingRotation: state.pendingRotation,
    splitPositions: state.splitPositions,
    documentName: document_.name,
    selectedFiles: [{ id: document_.pages[0]!.originalFileId!, name: document_.name }],
  };
}

async function measure(): Promise<Record<string, unknown>> {
  const answer = await fetch(`${server}/file`, { cache: 'no-store' });
  if (!answer.ok) throw new Error(`GET /file answered ${answer.status}`);
  const bytes = await answer.arrayBuffer();

  const times: Record<string, number[]> = { firstPictures: [], firstPeer: [], jump: [], jumpPeer: [], export: [] };
  const exportStages: Array<Array<[string, number]>> = [];
  let jumpCards: number[] = [];
  // Round 0 is untimed: engines started, code warm, and every answer checked.
  for (let round = 0; round <= rounds; ++round) {
    show(false);
    await files.removeFiles([...files.getState().files.ids]);
    // A file of its own each round: nothing of it is in any picture cache.
    const file = new File([bytes], 'bench.pdf', { type: 'application/pdf', lastModified: round + 1 });
    const [added] = await files.addFiles([file], { selectFiles: true });
    if (!added) throw new Error('the file was not added');
    await until(() => files.getQuorvaneFileStub(added.fileId)?.processedFile !== undefined, 'page metadata');
    const pageCount = files.getQuorvaneFileStub(added.fileId)!.processedFile!.totalPages;
    if (pageCount !== expectedPages) throw new Error(`${pageCount} pages, not ${expectedPages}`);
    const firstEight = [1, 2, 3, 4, 5, 6, 7, 8];

    // (a) Choosing the page editor until the first 8 pictures show.
    const first = await timed(async () => {
      show(true);
      await until(() => pictured(firstEight), 'first 8 pictures');
    });
    const firstPeer = await timed(() => drawDirectly(added, firstEight));

    // (b) From the first screen at rest (every card in view pictured), jumping to
    // the last page until the cards then in view have pictures.
    const firstScreen = cardsInView();
    await until(() => pictured(firstScreen), 'pictures of the first screen');
    const scroller = document.querySelector<HTMLElement>('[data-testid="page-editor-scroll"]')!;
    const jump = await timed(async () => {
      scroller.scrollTop = scroller.scrollHeight;
      await until(() => !!document.querySelector(`[data-page-number="${expectedPages}"]`), 'the last card');
      jumpCards = cardsInView();
      await until(() => pictured(jumpCards), 'pictures of the last cards');
    });
    if (!jumpCards.includes(expectedPages)) throw new Error(`the last page is not in view (${jumpCards.join(',')})`);
    const jumpPeer = await timed(() => drawDirectly(added, jumpCards));

    // (c) Export PDF: split after page 500, pages 1-10 turned right, until the ZIP exists.
    const pages = editor.controller.store.pages();
    editor.controller.toggleSplit(pages[499]!.id);
    editor.controller.rotate(pages.slice(0, 10).map((p) => p.id), 'right');
    let zip: File | null = null;
    const exported = await timed(async () => {
      const done = new Promise<File>((resolve) => (saved = resolve));
      const outcome = await exportAllPages(exportInput(), exportDeps());
      if (outcome.status !== 'saved') throw new Error(`export: ${JSON.stringify(outcome)}`);
      zip = await done;
    });
    saved = null;
    if (!zip || (zip as File).size < bytes.byteLength / 2) throw new Error('the export made no ZIP of the document');

    // Where the export's time goes, step by step (untimed for the ratio).
    const stages: Array<[string, number]> = [];
    let mark = performance.now();
    const stage = (name: string) => {
      const now = performance.now();
      stages.push([name, now - mark]);
      mark = now;
    };
    const input = exportInput();
    const parts = planParts(input);
    stage('plan');
    // The source's parse alone, to split the next stage (which parses it again).
    await PDFDocument.load(new Uint8Array(await added.arrayBuffer()), { ignoreEncryption: true, updateMetadata: false });
    stage('of which load source');
    const built = await buildParts(parts, new Map([[added.fileId, { file: added, name: 'bench.pdf' }]]));
    stage('load source, copy pages, write both parts');
    await zipParts(built);
    stage('zip (stored)');

    if (round > 0) {
      times.firstPictures!.push(first);
      times.firstPeer!.push(firstPeer);
      times.jump!.push(jump);
      times.jumpPeer!.push(jumpPeer);
      times.export!.push(exported);
      exportStages.push(stages);
    }
  }
  show(false);
  return { ...times, jumpCards, exportStages };
}

async function main(): Promise<void> {
  let report: Record<string, unknown>;
  try {
    report = await measure();
  } catch (error) {
    report = { error: error instanceof Error ? `${error.message}\n${error.stack ?? ''}` : String(error) };
  }
  const status = document.getElementById('status');
  if (status) status.textContent = JSON.stringify(report).slice(0, 200);
  await fetch(`${server}/result`, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(report) });
}

const localisation = createLocalisation({ plugins: [initReactI18next] });
void localisation.ready.then(() => {
  createRoot(document.getElementById('root')!).render(
    <LocalisationContext.Provider value={localisation}>
      <I18nextProvider i18n={localisation.i18n}>
        <MantineProvider>
          <DesktopFilesContext.Provider value={{ port: null, save }}>
            <FileContextProvider enablePersistence={false}>
              <NavigationProvider>
                <RightRailProvider>
                  <PageEditorProvider>
                    <div style={{ height: '100%' }}>
                      <Grab />
                    </div>
                  </PageEditorProvider>
                </RightRailProvider>
              </NavigationProvider>
            </FileContextProvider>
          </DesktopFilesContext.Provider>
        </MantineProvider>
      </I18nextProvider>
    </LocalisationContext.Provider>,
  );
  // The providers are in place once the first render has run.
  requestAnimationFrame(() => void main());
});
