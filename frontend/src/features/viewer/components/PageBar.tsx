import { ActionIcon, Group, NumberInput, Paper, Text } from '@mantine/core';
import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useViewer } from '../context/ViewerContext.tsx';
import { ChevronIcon, SpreadIcon } from './icons.tsx';

/**
 * The page and zoom bar at the bottom centre of the viewer; it follows the
 * immediate-update channels (rendered again only when they or the viewer's
 * context change, not with every render of the viewer).
 */
export const PageBar = memo(PageBarView);

function PageBarView() {
  const { t } = useTranslation();
  const viewer = useViewer();
  const { registerImmediateScrollUpdate, registerImmediateZoomUpdate, registerImmediateSpreadUpdate, getScrollState, getZoomState, getSpreadState } =
    viewer;
  const [pages, setPages] = useState(() => getScrollState());
  const [percent, setPercent] = useState<number | null>(() => (viewer.registry.getBridge('zoom') ? getZoomState().zoomPercent : null));
  const [dual, setDual] = useState(() => getSpreadState().isDualPage);
  const [typed, setTyped] = useState<string | number>('');

  useEffect(() => registerImmediateScrollUpdate((currentPage, totalPages) => setPages({ currentPage, totalPages })), [registerImmediateScrollUpdate]);
  // Bridges that registered before the bar mounted are read when the registry
  // changes, and once as soon as the bar listens: a bridge whose state changed
  // between the bar's first render and its subscriptions (a document laid out
  // in the same commit) announced it to nobody.
  useEffect(() => {
    const sync = () => {
      const next = getScrollState();
      setPages((before) => (before.currentPage === next.currentPage && before.totalPages === next.totalPages ? before : next));
      setDual(getSpreadState().isDualPage);
      setPercent((before) => before ?? (viewer.registry.getBridge('zoom') ? getZoomState().zoomPercent : null));
    };
    const off = viewer.registry.subscribe(sync);
    sync();
    return off;
  }, [viewer.registry, getScrollState, getSpreadState, getZoomState]);
  useEffect(() => registerImmediateZoomUpdate((zoomPercent) => setPercent(zoomPercent)), [registerImmediateZoomUpdate]);
  useEffect(() => registerImmediateSpreadUpdate((_mode, isDual) => setDual(isDual)), [registerImmediateSpreadUpdate]);

  const { currentPage, totalPages } = pages;
  const atFirst = currentPage <= 1;
  const atLast = currentPage >= totalPages;
  return (
    <Paper className="viewer-page-bar" shadow="md" radius="md" p={4} role="toolbar" aria-label={t('viewer.pageBar')}>
      <Group gap={4} wrap="nowrap">
        <ActionIcon variant="subtle" aria-label={t('viewer.firstPage')} title={t('viewer.firstPage')} disabled={atFirst} onClick={() => viewer.scrollActions.scrollToFirstPage()}>
          <ChevronIcon direction="first" />
        </ActionIcon>
        <ActionIcon variant="subtle" aria-label={t('viewer.previousPage')} title={t('viewer.previousPage')} disabled={atFirst} onClick={() => viewer.scrollActions.scrollToPreviousPage()}>
          <ChevronIcon direction="left" />
        </ActionIcon>
        <NumberInput
          size="xs"
          w={64}
          hideControls
          aria-label={t('viewer.pageNumber')}
          value={typed === '' ? currentPage : typed}
          min={1}
          max={Math.max(1, totalPages)}
          clampBehavior="none"
          onChange={(value) => {
            setTyped(value);
            const page = typeof value === 'number' ? value : Number(value);
            if (Number.isInteger(page) && page >= 1 && page <= totalPages) viewer.scrollActions.scrollToPage(page, 'instant');
          }}
          onBlur={() => setTyped('')}
        />
        <Text size="sm" className="viewer-page-total">
          / {totalPages}
        </Text>
        <ActionIcon variant="subtle" aria-label={t('viewer.nextPage')} title={t('viewer.nextPage')} disabled={atLast} onClick={() => viewer.scrollActions.scrollToNextPage()}>
          <ChevronIcon direction="right" />
        </ActionIcon>
        <ActionIcon variant="subtle" aria-label={t('viewer.lastPage')} title={t('viewer.lastPage')} disabled={atLast} onClick={() => viewer.scrollActions.scrollToLastPage()}>
          <ChevronIcon direction="last" />
        </ActionIcon>
        <ActionIcon
          variant="subtle"
          aria-label={dual ? t('viewer.singlePageView') : t('viewer.dualPageView')}
          title={dual ? t('viewer.singlePageView') : t('viewer.dualPageView')}
          disabled={totalPages <= 1}
          onClick={() => viewer.spreadActions.toggleSpreadMode()}
        >
          <SpreadIcon dual={!dual} />
        </ActionIcon>
        <ActionIcon variant="subtle" aria-label={t('viewer.zoomOut')} title={t('viewer.zoomOut')} onClick={() => viewer.zoomActions.zoomOut()}>
          −
        </ActionIcon>
        <Text size="sm" className="viewer-zoom-percent" miw={44} ta="center">
          {percent ?? 140}%
        </Text>
        <ActionIcon variant="subtle" aria-label={t('viewer.zoomIn')} title={t('viewer.zoomIn')} onClick={() => viewer.zoomActions.zoomIn()}>
          +
        </ActionIcon>
      </Group>
    </Paper>
  );
}
