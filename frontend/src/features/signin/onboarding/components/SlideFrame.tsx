import { Badge, Box, Group, Modal, Title } from '@mantine/core';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import './onboarding.css';

export type Hero = 'rocket' | 'analytics' | 'lock';

function HeroIcon({ hero }: { hero: Hero }) {
  const paths: Record<Hero, string> = {
    rocket: 'M12 2c3 2 5 6 5 10l-2 4H9l-2-4c0-4 2-8 5-10zm0 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4zM7 16l-3 3 4 1zm10 0 3 3-4 1z',
    analytics: 'M4 20V10h3v10zm6.5 0V4h3v16zM17 20v-7h3v7z',
    lock: 'M7 10V7a5 5 0 0 1 10 0v3h1a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1zm2 0h6V7a3 3 0 0 0-6 0z',
  };
  return (
    <svg width="56" height="56" viewBox="0 0 24 24" aria-hidden="true" style={{ position: 'relative' }}>
      <path d={paths[hero]} fill="currentColor" />
    </svg>
  );
}

export interface SlideFrameProps {
  slideId: string;
  title: ReactNode;
  badge?: string;
  hero: Hero;
  gradient: [string, string];
  children: ReactNode;
  /** Slide buttons, grouped left and right. */
  left?: ReactNode;
  right?: ReactNode;
  dots?: { count: number; index: number };
  /** Absent for the forced slides: no close button, no Escape. */
  onDismiss?: () => void;
}

/** A centred onboarding modal: the gradient header with its drifting circles, a scrolling body, buttons and step dots. */
export function SlideFrame({ slideId, title, badge, hero, gradient, children, left, right, dots, onDismiss }: SlideFrameProps) {
  const { t } = useTranslation();
  const dismissible = !!onDismiss;
  return (
    <Modal
      opened
      onClose={() => onDismiss?.()}
      withCloseButton={false}
      closeOnClickOutside={false}
      closeOnEscape={dismissible}
      centered
      size="lg"
      padding={0}
      radius="md"
      zIndex={1200}
      aria-labelledby={`onboarding-title-${slideId}`}
      styles={{ content: { maxHeight: '90vh', overflow: 'hidden' } }}
    >
      <div data-testid={`onboarding-slide-${slideId}`} data-slide={slideId}>
      <div className="onboarding-header" style={{ background: `linear-gradient(135deg, ${gradient[0]}, ${gradient[1]})` }}>
        <span className="onboarding-circle a" />
        <span className="onboarding-circle b" />
        <HeroIcon hero={hero} />
        {dismissible && (
          <Modal.CloseButton
            aria-label={t('onboarding.close')}
            onClick={onDismiss}
            style={{ position: 'absolute', top: 12, insetInlineEnd: 12, color: '#fff' }}
          />
        )}
      </div>
      <div className="onboarding-body">
        <Group gap="xs" mb="sm">
          <Title order={3} id={`onboarding-title-${slideId}`}>
            {title}
          </Title>
          {badge && <Badge variant="gradient" gradient={{ from: gradient[0], to: gradient[1] }}>{badge}</Badge>}
        </Group>
        {children}
      </div>
      {(left || right) && (
        <Group justify="space-between" px={24} pb={16}>
          <Group gap="xs">{left}</Group>
          <Group gap="xs">{right}</Group>
        </Group>
      )}
      {dots && dots.count > 1 && (
        <Box className="onboarding-dots" aria-label={t('onboarding.stepOf', { current: dots.index + 1, total: dots.count })} role="img">
          {Array.from({ length: dots.count }, (_, i) => (
            <span key={i} className={`onboarding-dot${i === dots.index ? ' active' : ''}`} />
          ))}
        </Box>
      )}
      </div>
    </Modal>
  );
}
