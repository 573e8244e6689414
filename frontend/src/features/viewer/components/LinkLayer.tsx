import { PdfAnnotationSubtype, type PdfLinkAnnoObject } from '@embedpdf/models';
import { useAnnotationCapability } from '@embedpdf/plugin-annotation/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { linkLabel, openExternalLink, targetPageIndex, targetUri, toolbarBelow, type LinkLabel } from '../api/links.ts';
import { useViewer } from '../context/ViewerContext.tsx';

interface Props {
  documentId: string;
  pageIndex: number;
  scale: number;
  pageHeight: number;
}

const HIDE_DELAY_MS = 120;

function isLink(annotation: { type: PdfAnnotationSubtype }): annotation is PdfLinkAnnoObject {
  return annotation.type === PdfAnnotationSubtype.LINK;
}

/** Invisible boxes over the page's links, each with a small toolbar on hover. */
export function LinkLayer({ documentId, pageIndex, scale }: Props) {
  const { t } = useTranslation();
  const { scrollActions } = useViewer();
  const { provides } = useAnnotationCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [links, setLinks] = useState<PdfLinkAnnoObject[]>([]);
  const [hovered, setHovered] = useState<string | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    if (!scope) return;
    let current = true;
    const load = () =>
      scope.getPageAnnotations({ pageIndex }).wait(
        (annotations) => {
          if (current) setLinks(annotations.filter(isLink).filter((a) => a.rect.size.width > 0 && a.rect.size.height > 0));
        },
        () => undefined,
      );
    load();
    const off = scope.onAnnotationEvent((event) => {
      if ('pageIndex' in event && event.pageIndex === pageIndex) load();
    });
    return () => {
      current = false;
      off();
    };
  }, [scope, pageIndex]);

  useEffect(() => () => clearTimeout(hideTimer.current), []);

  const labelText = (label: LinkLabel) =>
    label.kind === 'uri' ? label.text : label.kind === 'page' ? t('viewer.links.page', { page: label.page }) : t('viewer.links.open');

  const follow = (link: PdfLinkAnnoObject) => {
    const page = targetPageIndex(link.target);
    if (page !== null) {
      scrollActions.scrollToPage(page + 1, 'smooth');
      return;
    }
    const uri = targetUri(link.target);
    if (uri !== null) openExternalLink(uri, 'noopener,noreferrer');
  };

  const enter = (id: string) => {
    clearTimeout(hideTimer.current);
    setHovered(id);
  };
  const leave = () => {
    clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setHovered(null), HIDE_DELAY_MS);
  };

  if (links.length === 0) return null;
  return (
    <div className="pdf-link-layer" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {links.map((link) => {
        const label = labelText(linkLabel(link.target, window.location.href));
        const left = link.rect.origin.x * scale;
        const top = link.rect.origin.y * scale;
        const width = Math.max(6, link.rect.size.width * scale);
        const height = Math.max(6, link.rect.size.height * scale);
        const active = hovered === link.id;
        const below = toolbarBelow(top);
        return (
          <div key={link.id}>
            <a
              role="link"
              aria-label={label}
              tabIndex={0}
              className={active ? 'pdf-link-overlay pdf-link-overlay--active' : 'pdf-link-overlay'}
              style={{ position: 'absolute', left, top, width, height, pointerEvents: 'auto', cursor: 'pointer' }}
              onMouseEnter={() => enter(link.id)}
              onMouseLeave={leave}
              onClick={(event) => {
                event.preventDefault();
                event.stopPropagation();
                follow(link);
              }}
              onKeyDown={(event) => {
                if (event.key === 'Enter') follow(link);
              }}
            />
            {active && (
              <div
                className={below ? 'pdf-link-toolbar pdf-link-toolbar--below' : 'pdf-link-toolbar'}
                style={{
                  position: 'absolute',
                  left: left + width / 2,
                  top: below ? top + height + 8 : top - 8 - 32,
                  height: 32,
                  transform: 'translateX(-50%)',
                  pointerEvents: 'auto',
                }}
                onMouseEnter={() => enter(link.id)}
                onMouseLeave={leave}
              >
                <button
                  type="button"
                  className="pdf-link-toolbar__delete"
                  aria-label={t('viewer.links.delete')}
                  title={t('viewer.links.delete')}
                  onClick={() => scope?.deleteAnnotation(pageIndex, link.id)}
                >
                  ✕
                </button>
                <button type="button" className="pdf-link-toolbar__go" onClick={() => follow(link)}>
                  {label}
                </button>
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
