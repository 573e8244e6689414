import { ActionIcon, Badge, Group, Stack, Text, Tooltip } from '@mantine/core';
import { memo, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { LineIcon } from '../../../../components/LineIcon.tsx';
import { basePath } from '../../../../lib/basePath.ts';
import { DISABLED_PREFIX_KEYS, disabledStateOf, type ToolAvailabilityInfo } from '../api/availability.ts';
import type { ToolRegistryEntry } from '../api/registry.ts';
import { urlForTool } from '../api/urlPaths.ts';
import { ToolIcon } from './ToolIcon.tsx';

export interface ToolButtonProps {
  tool: ToolRegistryEntry;
  availability: ToolAvailabilityInfo | undefined;
  onSelect(id: string): void;
  favourite?: boolean;
  onToggleFavourite?: (id: string) => void;
  /** The search word the tool was found by, shown under its name. */
  matchedSynonym?: string;
  showDescription?: boolean;
  selected?: boolean;
}

/** A modified or middle click keeps the browser's own behaviour (a new window). */
const isPlainClick = (event: MouseEvent) => event.button === 0 && !event.ctrlKey && !event.shiftKey && !event.metaKey && !event.altKey;

// Rendered again only when its own props change: the catalogue around it
// renders on every change of the workbench's state.
export const ToolButton = memo(ToolButtonView);

function ToolButtonView({ tool, availability, onSelect, favourite, onToggleFavourite, matchedSynonym, showDescription, selected }: ToolButtonProps) {
  const { t } = useTranslation();
  const disabled = disabledStateOf(tool, availability);
  const label = (
    <Group gap="xs" wrap="nowrap" style={{ flex: 1, minWidth: 0 }}>
      <ToolIcon id={tool.id} name={tool.name} subcategoryId={tool.subcategoryId} />
      <Stack gap={0} style={{ minWidth: 0 }}>
        <Group gap={4} wrap="nowrap">
          <Text size="sm" fw={500} truncate>
            {tool.name}
          </Text>
          {tool.versionStatus === 'alpha' && (
            <Badge size="xs" color="orange" variant="light">
              {t('toolPanel.alpha')}
            </Badge>
          )}
        </Group>
        {matchedSynonym && (
          <Text size="xs" c="dimmed" truncate>
            {matchedSynonym}
          </Text>
        )}
        {showDescription && (
          <Text size="xs" c="dimmed" lineClamp={2}>
            {tool.description}
          </Text>
        )}
      </Stack>
    </Group>
  );

  if (disabled) {
    return (
      <Tooltip
        label={
          <Text size="xs">
            <b>{t(DISABLED_PREFIX_KEYS[disabled])}</b> {tool.description}
          </Text>
        }
        multiline
        w={260}
      >
        <div
          role="button"
          aria-disabled="true"
          data-testid={`tool-button-${tool.id}`}
          data-disabled={disabled}
          style={{ opacity: 0.25, cursor: 'not-allowed', display: 'flex', padding: '6px 8px', borderRadius: 8 }}
        >
          {label}
        </div>
      </Tooltip>
    );
  }

  const href = urlForTool(tool.id, { search: '' }, basePath());
  return (
    <Group gap={0} wrap="nowrap" style={{ borderRadius: 8, background: selected ? 'var(--mantine-color-blue-light)' : undefined }}>
      <Tooltip
        openDelay={500}
        multiline
        w={260}
        label={
          <Stack gap={2}>
            <Text size="xs">{tool.description}</Text>
            <Text size="xs" fs="italic">
              {t('settings.hotkeys.noShortcut')}
            </Text>
          </Stack>
        }
      >
        <a
          href={href}
          data-testid={`tool-button-${tool.id}`}
          onClick={(event) => {
            if (!isPlainClick(event)) return;
            event.preventDefault();
            onSelect(tool.id);
          }}
          style={{ display: 'flex', flex: 1, minWidth: 0, padding: '6px 8px', color: 'inherit', textDecoration: 'none', borderRadius: 8 }}
        >
          {label}
        </a>
      </Tooltip>
      {onToggleFavourite && (
        <ActionIcon
          variant="subtle"
          color={favourite ? 'yellow' : 'gray'}
          aria-label={favourite ? t('toolPanel.fullscreen.unfavorite') : t('toolPanel.fullscreen.favorite')}
          aria-pressed={favourite}
          onClick={() => onToggleFavourite(tool.id)}
          data-testid={`favourite-${tool.id}`}
        >
          <LineIcon name="star" size={16} filled={favourite} />
        </ActionIcon>
      )}
    </Group>
  );
}
