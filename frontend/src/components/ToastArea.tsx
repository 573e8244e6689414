import { CloseButton, Group, Notification, Progress, Stack, Text, UnstyledButton } from '@mantine/core';
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { toastService, type AlertType, type Toast, type ToastLocation } from '../lib/toast/toastService.ts';

const COLORS: Record<AlertType, string> = { success: 'green', error: 'red', warning: 'yellow', neutral: 'gray' };

const PLACES: Record<ToastLocation, React.CSSProperties> = {
  'top-left': { top: 16, left: 16 },
  'top-right': { top: 16, right: 16 },
  'bottom-left': { bottom: 16, left: 16 },
  'bottom-right': { bottom: 16, right: 16 },
  'bottom-center': { bottom: 16, left: '50%', transform: 'translateX(-50%)' },
};

function ToastCard({ toast }: { toast: Toast }) {
  const { t } = useTranslation();
  const canCollapse = toast.expandable && toast.buttonText === undefined;
  return (
    <Notification
      color={COLORS[toast.alertType]}
      withCloseButton={false}
      title={
        <Group justify="space-between" wrap="nowrap">
          <Text fw={600} size="sm">
            {toast.title}
            {toast.count > 1 ? ` (${toast.count})` : ''}
          </Text>
          <CloseButton size="sm" aria-label={t('toast.close')} onClick={() => toastService.dismiss(toast.id)} />
        </Group>
      }
      role="alert"
      style={{ width: 360 }}
    >
      {(toast.isExpanded || !toast.expandable) && toast.body && (
        <Text size="sm" style={{ whiteSpace: 'pre-wrap' }}>
          {toast.body}
        </Text>
      )}
      {canCollapse && (
        <UnstyledButton fz="xs" c="dimmed" onClick={() => toastService.toggleExpanded(toast.id)}>
          {toast.isExpanded ? t('toast.collapse') : t('toast.expand')}
        </UnstyledButton>
      )}
      {toast.progressBarPercentage !== undefined && <Progress value={toast.progressBarPercentage} size="sm" mt={6} />}
      {toast.buttonText !== undefined && (
        <UnstyledButton fz="sm" fw={600} mt={6} onClick={toast.buttonCallback}>
          {toast.buttonText}
        </UnstyledButton>
      )}
    </Notification>
  );
}

/** Shows the page's toasts in their corners. */
export function ToastArea() {
  const toasts = useSyncExternalStore(
    (onChange) => toastService.subscribe(onChange),
    () => toastService.getToasts(),
  );
  const places = Object.keys(PLACES) as ToastLocation[];
  return (
    <>
      {places.map((place) => {
        const here = toasts.filter((toast) => toast.location === place);
        if (here.length === 0) return null;
        return (
          <Stack key={place} gap={8} style={{ position: 'fixed', zIndex: 1000, ...PLACES[place] }}>
            {here.map((toast) => (
              <ToastCard key={toast.id} toast={toast} />
            ))}
          </Stack>
        );
      })}
    </>
  );
}
