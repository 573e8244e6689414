import { Loader, Text } from '@mantine/core';
import { memo, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { thumbnailOrder } from '../api/sidebarRules.ts';
import { useViewer } from '../context/ViewerContext.tsx';

const WORKERS = 3;

type Thumb = { status: 'done'; url: string } | { status: 'error' };

/**
 * Page thumbnails at the right edge, made lazily (nearest pages first, three
 * at a time); rendered again only when its props or the contexts it reads
 * change, not with every render of the viewer.
 */
export const ThumbnailSidebar = memo(ThumbnailSidebarView);

function ThumbnailSidebarView({ visible, identity }: { visible: boolean; identity: string }) {
  const { t } = useTranslation();
  const viewer = useViewer();
  const { registerImmediateScrollUpdate, getScrollState, getThumbnailAPI, scrollActions } = viewer;
  const [pages, setPages] = useState(() => getScrollState());
  const [thumbs, setThumbs] = useState<Record<number, Thumb>>({});
  const made = useRef<Record<number, Thumb>>({});
  const [bridgeVersion, setBridgeVersion] = useState(0);

  useEffect(() => registerImmediateScrollUpdate((currentPage, totalPages) => setPages({ currentPage, totalPages })), [registerImmediateScrollUpdate]);
  useEffect(() => viewer.registry.subscribe(() => setBridgeVersion((v) => v + 1)), [viewer.registry]);

  // Everything made is released when the file changes, the sidebar hides or unmounts.
  useEffect(() => {
    if (!visible) return;
    return () => {
      for (const thumb of Object.values(made.current)) if (thumb.status === 'done') URL.revokeObjectURL(thumb.url);
      made.current = {};
      setThumbs({});
    };
  }, [visible, identity]);

  useEffect(() => {
    if (!visible || pages.totalPages <= 0) return;
    const api = getThumbnailAPI();
    if (!api) return;
    let current = true;
    const queue = thumbnailOrder(pages.currentPage, pages.totalPages).filter((page) => !made.current[page]);
    const work = async () => {
      for (let page = queue.shift(); page !== undefined && current; page = queue.shift()) {
        if (made.current[page]) continue;
        try {
          const blob = await api.renderThumb(page - 1, 1);
          if (!current) return;
          const thumb: Thumb = { status: 'done', url: URL.createObjectURL(blob) };
          made.current = { ...made.current, [page]: thumb };
        } catch (error) {
          if (!current) return;
          console.error('Failed to generate thumbnail for page', page, error);
          made.current = { ...made.current, [page]: { status: 'error' } };
        }
        setThumbs(made.current);
      }
    };
    for (let i = 0; i < WORKERS; i += 1) void work();
    return () => {
      current = false;
    };
  }, [visible, pages.currentPage, pages.totalPages, getThumbnailAPI, bridgeVersion, identity]);

  if (!visible) return null;
  return (
    <aside className="viewer-sidebar viewer-thumbnails" aria-label={t('viewer.thumbnails')}>
      {Array.from({ length: pages.totalPages }, (_, i) => i + 1).map((page) => {
        const thumb = thumbs[page];
        const isCurrent = page === pages.currentPage;
        return (
          <button
            key={page}
            type="button"
            className={isCurrent ? 'viewer-thumb viewer-thumb--current' : 'viewer-thumb'}
            onClick={() => scrollActions.scrollToPage(page)}
            aria-current={isCurrent ? 'page' : undefined}
          >
            {thumb?.status === 'done' ? (
              <img src={thumb.url} alt={t('viewer.pageLabel', { page })} draggable={false} />
            ) : thumb?.status === 'error' ? (
              <div className="viewer-thumb__failed">{t('viewer.thumbnailFailed')}</div>
            ) : (
              <div className="viewer-thumb__loading">
                <Loader size="xs" />
                <span>{t('loading')}</span>
              </div>
            )}
            <Text size="xs">{t('viewer.pageLabel', { page })}</Text>
          </button>
        );
      })}
    </aside>
  );
}
