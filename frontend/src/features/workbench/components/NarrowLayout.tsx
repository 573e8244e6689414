import { Group, Tabs, Text, UnstyledButton } from '@mantine/core';
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon, type IconName } from './icons.tsx';

export type Slide = 'tools' | 'workspace';

/** Scroll events that a tab's smooth scroll causes are ignored this long. */
const SCROLL_IGNORE_MS = 500;

export interface NarrowSlides {
  slide: Slide;
  show: (slide: Slide) => void;
  onScroll: () => void;
}

/**
 * The two slides of the narrow layout: choosing a tab scrolls smoothly to its
 * slide (scroll events are ignored meanwhile); scrolling by hand past half a
 * slide switches the tab. Leaving the narrow layout returns to the tools slide.
 */
export function useNarrowSlides(slider: RefObject<HTMLDivElement | null>, narrow: boolean): NarrowSlides {
  const [slide, setSlide] = useState<Slide>('tools');
  const ignoring = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (ignoring.current) clearTimeout(ignoring.current);
    },
    [],
  );

  useEffect(() => {
    if (!narrow) setSlide('tools');
  }, [narrow]);

  const show = useCallback(
    (next: Slide) => {
      setSlide(next);
      const element = slider.current;
      if (!element) return;
      if (ignoring.current) clearTimeout(ignoring.current);
      ignoring.current = setTimeout(() => (ignoring.current = null), SCROLL_IGNORE_MS);
      element.scrollTo({ left: next === 'tools' ? 0 : element.clientWidth, behavior: 'smooth' });
    },
    [slider],
  );

  const onScroll = useCallback(() => {
    const element = slider.current;
    if (!narrow || !element || ignoring.current) return;
    setSlide(element.scrollLeft > element.clientWidth / 2 ? 'workspace' : 'tools');
  }, [slider, narrow]);

  return { slide, show, onScroll };
}

/** The header of the narrow layout: the product mark, the two tabs and the swipe hint. */
export function NarrowHeader({ slides }: { slides: NarrowSlides }) {
  const { t } = useTranslation();
  return (
    <div className="narrow-header" data-testid="narrow-layout">
      <Text fw={700} px="md" py={6}>
        {t('app.name')}
      </Text>
      <Tabs value={slides.slide} onChange={(value) => value && slides.show(value as Slide)}>
        <Tabs.List aria-label={t('home.mobile.viewSwitcher')} grow>
          <Tabs.Tab value="tools">{t('home.mobile.tools')}</Tabs.Tab>
          <Tabs.Tab value="workspace">{t('home.mobile.workspace')}</Tabs.Tab>
        </Tabs.List>
      </Tabs>
      <Text size="xs" c="dimmed" ta="center" py={2}>
        {t('home.mobile.swipeHint')}
      </Text>
    </div>
  );
}

function BarButton({
  icon,
  label,
  ariaLabel,
  onClick,
  disabled,
}: {
  icon: IconName;
  label: string;
  ariaLabel?: string;
  onClick?: () => void;
  disabled?: boolean;
}) {
  return (
    <UnstyledButton
      className="narrow-bar-button"
      onClick={onClick}
      aria-label={ariaLabel ?? label}
      disabled={disabled}
      data-disabled={disabled || undefined}
    >
      <Icon name={icon} />
      <Text size="xs">{label}</Text>
    </UnstyledButton>
  );
}

/** The bottom bar of the narrow layout: Tools, Files, Config. */
export function NarrowBottomBar({ slides, onOpenFiles }: { slides: NarrowSlides; onOpenFiles: () => void }) {
  const { t } = useTranslation();
  return (
    <Group className="narrow-bar" justify="space-around" wrap="nowrap" component="nav">
      <BarButton icon="tools" label={t('quickAccess.allTools')} onClick={() => slides.show('tools')} />
      <BarButton icon="folder" label={t('quickAccess.files')} ariaLabel={t('home.mobile.openFiles')} onClick={onOpenFiles} />
      {/* The settings dialog is not there yet. */}
      <BarButton icon="gear" label={t('quickAccess.config')} disabled />
    </Group>
  );
}
