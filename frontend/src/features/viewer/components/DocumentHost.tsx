import { refreshPages } from '@embedpdf/core';
import { EmbedPDF, useRegistry, type PDFContextState } from '@embedpdf/core/react';
import { useRenderPlugin, type RenderPluginConfig } from '@embedpdf/plugin-render/react';
import { PdfErrorCode } from '@embedpdf/models';
import { Scroller, type PageLayout } from '@embedpdf/plugin-scroll/react';
import { Viewport } from '@embedpdf/plugin-viewport/react';
import { Loader } from '@mantine/core';
import { memo, type ReactNode, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  dropOpenedAhead,
  openDocumentAhead,
  pdfiumWasmUrl,
  preparedEngineOpens,
  readDocumentBytes,
  usePdfiumEngine,
} from '../../engines/index.ts';
import type { ViewerExtension } from '../api/extensions.ts';
import { ViewerBridges, type StartZoomSource } from '../bridges/ViewerBridges.tsx';
import { PageView } from './PageView.tsx';
import { TileFeedHost } from './TileCanvasLayer.tsx';
import { viewerPlugins } from './viewerPlugins.ts';

export interface DocumentHostProps {
  file: Blob;
  name: string;
  extensions: readonly ViewerExtension[];
  startZoomSource: StartZoomSource;
  /** Annotations drawn into the page image (visible and not being edited). */
  drawAnnotations: boolean;
  /** Told the framework's document id while its document is open (null otherwise). */
  onDocumentOpen: (documentId: string | null) => void;
  /** Told once the file's first tile is drawn, or a card or an error shows in its place. */
  onSettled: () => void;
}

/** Tells `onSettled` once it is shown. */
function Settled({ onSettled }: { onSettled: () => void }) {
  useEffect(onSettled, [onSettled]);
  return null;
}

let documentCount = 0;

function newDocumentId(): string {
  documentCount += 1;
  return `viewer-document-${documentCount}`;
}

export function LoadingIndicator({ label }: { label: string }) {
  return (
    <div className="viewer-loading" role="status" aria-live="polite">
      <Loader size="md" />
      <span>{label}</span>
    </div>
  );
}

export function ViewerCard({ icon, title, children }: { icon: string; title: string; children?: ReactNode }) {
  return (
    <div className="viewer-card" role="alert">
      <div className="viewer-card__icon" aria-hidden="true">
        {icon}
      </div>
      <h3 className="viewer-card__title">{title}</h3>
      {children}
    </div>
  );
}

/**
 * One shown file: its bytes, a PDFium engine in a worker, and a framework
 * instance with every plugin. The bytes are read while the engine starts and
 * handed to it once. Keyed by the file identity, so a new file builds all of
 * it again; unmounting closes the document and destroys the engine. Rendered
 * again only when its own props change: the viewer around it renders on every
 * change of the files, the navigation or the bridges the plugins register.
 */
export const DocumentHost = memo(DocumentHostView);

function DocumentHostView({ file, name, extensions, startZoomSource, drawAnnotations, onDocumentOpen, onSettled }: DocumentHostProps) {
  const { t } = useTranslation();
  const wasmUrl = pdfiumWasmUrl();
  const { engine, isLoading, error, early } = usePdfiumEngine(wasmUrl);
  // The engine started ahead may already be opening this file (see
  // openOnPreparedEngine): then its bytes are not read here.
  const [expectEarly] = useState(() => preparedEngineOpens(file, wasmUrl));
  const earlyHere = early && early.blob === file ? early : null;
  const readHere = !earlyHere && (!expectEarly || !isLoading);
  // The bytes (or the failure to read them) of the file they were read from.
  const [bytes, setBytes] = useState<{ file: Blob; buffer: ArrayBuffer } | { file: Blob; error: string } | null>(null);
  useEffect(() => {
    if (!readHere) return;
    let current = true;
    readDocumentBytes(file).then(
      (buffer) => current && setBytes({ file, buffer }),
      (error: unknown) => current && setBytes({ file, error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      current = false;
      setBytes(null);
    };
  }, [file, readHere]);
  // An opening the engine started for another file is not wanted.
  useEffect(() => {
    if (!engine || !early || early.blob === file) return;
    dropOpenedAhead(engine, early.id);
    early.shown();
  }, [engine, early, file]);
  // Told once: every tile drawn calls it.
  const told = useRef(false);
  const settled = useCallback(() => {
    if (told.current) return;
    told.current = true;
    earlyHere?.shown();
    onSettled();
  }, [earlyHere, onSettled]);
  const drawAtStart = useRef(drawAnnotations);
  // Bytes once handed to the engine are gone: plugins are made once for them.
  const read = bytes?.file === file ? bytes : null;
  const buffer = read && 'buffer' in read ? read.buffer : null;
  const initialDocument = useMemo(
    () => (earlyHere ? { id: earlyHere.id, content: earlyHere.content } : buffer ? { id: newDocumentId(), content: buffer } : null),
    [earlyHere, buffer],
  );
  const plugins = useMemo(
    () =>
      initialDocument
        ? viewerPlugins({ buffer: initialDocument.content, name, documentId: initialDocument.id, drawAnnotations: drawAtStart.current })
        : null,
    [initialDocument, name],
  );
  // The framework opens its document only once all its plugins are set up,
  // after the page has been drawn: the engine starts opening it (same id,
  // same bytes, same options) as soon as both are here, and the framework
  // takes that opening.
  useLayoutEffect(() => {
    if (engine && initialDocument) openDocumentAhead(engine, initialDocument, { normalizeRotation: true });
  }, [engine, initialDocument]);

  if (read && 'error' in read)
    return (
      <ViewerCard icon="⚠️" title={t('viewer.cannotPreviewFile')}>
        <p>{read.error}</p>
        <Settled onSettled={settled} />
      </ViewerCard>
    );
  if (isLoading || !plugins) return <LoadingIndicator label={t('viewer.engineLoading')} />;
  if (error || !engine)
    return (
      <div className="viewer-error">
        {t('viewer.engineError', { message: error?.message ?? '' })}
        <Settled onSettled={settled} />
      </div>
    );
  return (
    <div className="viewer-document" data-engine-wasm={wasmUrl}>
    <EmbedPDF engine={engine} plugins={plugins}>
      {(state: PDFContextState) => (
        <>
          <RenderAnnotationsSync documentId={state.activeDocumentId} draw={drawAnnotations} />
          <DocumentArea
            state={state}
            extensions={extensions}
            startZoomSource={startZoomSource}
            onDocumentOpen={onDocumentOpen}
            onSettled={settled}
          />
        </>
      )}
    </EmbedPDF>
    </div>
  );
}

interface DocumentAreaProps {
  state: PDFContextState;
  extensions: readonly ViewerExtension[];
  startZoomSource: StartZoomSource;
  onDocumentOpen: (documentId: string | null) => void;
  onSettled: () => void;
}

function DocumentArea({ state, extensions, startZoomSource, onDocumentOpen, onSettled }: DocumentAreaProps) {
  const { t } = useTranslation();
  const document = state.activeDocument;
  const openId = document?.status === 'loaded' && state.pluginsReady ? document.id : null;
  useEffect(() => {
    onDocumentOpen(openId);
  }, [openId, onDocumentOpen]);
  useEffect(() => () => onDocumentOpen(null), [onDocumentOpen]);

  if (!document || document.status === 'loading' || (document.status === 'loaded' && !state.pluginsReady))
    return <LoadingIndicator label={t('loading')} />;
  if (document.status === 'error') {
    const code = document.errorCode;
    if (code === PdfErrorCode.Password || code === PdfErrorCode.Security)
      return (
        <ViewerCard icon="🔒" title={t('viewer.passwordProtectedTitle')}>
          <p>{t('viewer.passwordProtectedDescription')}</p>
          <Settled onSettled={onSettled} />
        </ViewerCard>
      );
    return (
      <ViewerCard icon="⚠️" title={t('viewer.cannotPreviewFile')}>
        <p>{document.error || t('viewer.failedToLoad')}</p>
        <Settled onSettled={onSettled} />
      </ViewerCard>
    );
  }
  const documentId = document.id;
  return (
    <>
      <ViewerBridges documentId={documentId} startZoomSource={startZoomSource} />
      {extensions.map((extension) => (extension.DocumentHost ? <extension.DocumentHost key={extension.id} documentId={documentId} /> : null))}
      <Viewport documentId={documentId} className="viewer-viewport" style={{ width: '100%', height: '100%', background: 'var(--bg-background)' }}>
        <TileFeedHost documentId={documentId} onDrawn={onSettled}>
          <Scroller
            documentId={documentId}
            renderPage={(layout: PageLayout) => <PageView documentId={documentId} layout={layout} extensions={extensions} />}
          />
        </TileFeedHost>
      </Viewport>
    </>
  );
}

/**
 * Annotations are drawn into the page image only while they are visible and
 * not being edited; the render plugin reads the setting at each render, so a
 * change is made there and the pages are drawn again.
 */
function RenderAnnotationsSync({ documentId, draw }: { documentId: string | null; draw: boolean }) {
  const { plugin } = useRenderPlugin();
  const { registry } = useRegistry();
  useEffect(() => {
    if (!plugin || !registry || !documentId) return;
    const config = (plugin as unknown as { config?: RenderPluginConfig }).config;
    if (!config || config.withAnnotations === draw) return;
    config.withAnnotations = draw;
    const document = registry.getStore().getState().core.documents[documentId]?.document;
    if (document) registry.getStore().dispatch(refreshPages(documentId, document.pages.map((page) => page.index)));
  }, [plugin, registry, documentId, draw]);
  return null;
}
