import { Group, Tabs, Text, UnstyledButton } from '@mantine/core';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon, type IconName } from './icons.tsx';
import { useFilesModalContext } from './standIns.tsx';

type Slide = 'tools' | 'workspace';

/** Scroll events that a tab's smooth scroll causes are ignored this long. */
const SCROLL_IGNORE_MS = 500;

function BarButton({ icon, label, ariaLabel, onClick, disabled }: { icon: IconName; label: string; ariaLabel?: string; onClick?: () => void; disabled?: boolean }) {
  return (
    <UnstyledButton className="narrow-bar-button" onClick={onClick} aria-label={ariaLabel ?? label} disabled={disabled} data-disabled={disabled || undefined}>
      <Icon name={icon} />
      <Text size="xs">{label}</Text>
    </UnstyledButton>
  );
}

/** Narrow screens: a header, two tabs over a slider of the tool panel and the workspace, and a bottom bar. */
export function NarrowLayout({ tools, workspace }: { tools: ReactNode; workspace: ReactNode }) {
  const { t } = useTranslation();
  const { openFilesModal } = useFilesModalContext();
  const [slide, setSlide] = useState<Slide>('tools');
  const slider = useRef<HTMLDivElement>(null);
  const ignoring = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (ignoring.current) clearTimeout(ignoring.current);
    },
    [],
  );

  const show = (next: Slide) => {
    setSlide(next);
    const element = slider.current;
    if (!element) return;
    if (ignoring.current) clearTimeout(ignoring.current);
    ignoring.current = setTimeout(() => (ignoring.current = null), SCROLL_IGNORE_MS);
    element.scrollTo({ left: next === 'tools' ? 0 : element.clientWidth, behavior: 'smooth' });
  };

  const onScroll = () => {
    const element = slider.current;
    if (!element || ignoring.current) return;
    const next: Slide = element.scrollLeft > element.clientWidth / 2 ? 'workspace' : 'tools';
    if (next !== slide) setSlide(next);
  };

  return (
    <div className="narrow-layout" data-testid="narrow-layout">
      <header className="narrow-header">
        <Text fw={700}>{t('app.name')}</Text>
      </header>
      <Tabs value={slide} onChange={(value) => value && show(value as Slide)}>
        <Tabs.List aria-label={t('home.mobile.viewSwitcher')} grow>
          <Tabs.Tab value="tools">{t('home.mobile.tools')}</Tabs.Tab>
          <Tabs.Tab value="workspace">{t('home.mobile.workspace')}</Tabs.Tab>
        </Tabs.List>
      </Tabs>
      <Text size="xs" c="dimmed" ta="center" className="narrow-hint">
        {t('home.mobile.swipeHint')}
      </Text>
      <div className="narrow-slider" ref={slider} onScroll={onScroll} data-testid="narrow-slider">
        <section className="narrow-slide" aria-label={t('home.mobile.toolsSlide')}>
          {tools}
        </section>
        <section className="narrow-slide" aria-label={t('home.mobile.workbenchSlide')}>
          {workspace}
        </section>
      </div>
      <Group className="narrow-bar" justify="space-around" wrap="nowrap" component="nav">
        <BarButton icon="tools" label={t('quickAccess.allTools')} onClick={() => show('tools')} />
        <BarButton icon="folder" label={t('quickAccess.files')} ariaLabel={t('home.mobile.openFiles')} onClick={() => openFilesModal()} />
        <BarButton icon="gear" label={t('quickAccess.config')} disabled />
      </Group>
    </div>
  );
}
