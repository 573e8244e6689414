import { ActionIcon, Popover, Stack, Text, List } from '@mantine/core';
import { useState } from 'react';
import { LineIcon } from '../../../../components/LineIcon.tsx';

export interface ToolTip {
  title?: string;
  description?: string;
  bullets?: string[];
}

export interface ToolTooltipContent {
  header?: string;
  tips: ToolTip[];
}

/** An information button that opens the tool's tips: a header and tips with titles, texts and bullets. */
export function ToolTooltip({ content, label }: { content: ToolTooltipContent; label?: string }) {
  const [opened, setOpened] = useState(false);
  return (
    <Popover opened={opened} onChange={setOpened} width={320} position="right-start" withArrow shadow="md">
      <Popover.Target>
        <ActionIcon
          variant="subtle"
          size="sm"
          aria-label={label ?? content.header ?? 'Info'}
          onClick={(event) => {
            event.stopPropagation();
            setOpened((open) => !open);
          }}
        >
          <LineIcon name="info" size={16} />
        </ActionIcon>
      </Popover.Target>
      <Popover.Dropdown>
        <Stack gap="xs" data-testid="tool-tooltip">
          {content.header && (
            <Text fw={700} size="sm">
              {content.header}
            </Text>
          )}
          {content.tips.map((tip, index) => (
            <Stack key={index} gap={2}>
              {tip.title && (
                <Text fw={600} size="sm">
                  {tip.title}
                </Text>
              )}
              {tip.description && <Text size="sm">{tip.description}</Text>}
              {tip.bullets && tip.bullets.length > 0 && (
                <List size="sm" spacing={2}>
                  {tip.bullets.map((bullet, i) => (
                    <List.Item key={i}>{bullet}</List.Item>
                  ))}
                </List>
              )}
            </Stack>
          ))}
        </Stack>
      </Popover.Dropdown>
    </Popover>
  );
}
