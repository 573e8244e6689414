import { Center, Group, Loader, Stack, Text } from '@mantine/core';
import { Suspense, lazy, useMemo, type ComponentType, type LazyExoticComponent } from 'react';
import { useTranslation } from 'react-i18next';
import { useAllFiles } from '../../../files/index.ts';
import { ToolHostProvider, type ToolHost } from '../../runner/index.ts';
import { DISABLED_PREFIX_KEYS } from '../api/availability.ts';
import { isOpenable, type ToolRegistryEntry } from '../api/registry.ts';
import { TOOL_TABLE } from '../api/toolTable.ts';
import { useToolWorkflow } from './ToolWorkflowProvider.tsx';

const screens = new Map<string, LazyExoticComponent<ComponentType>>();

function screenOf(id: string): LazyExoticComponent<ComponentType> | null {
  const load = TOOL_TABLE.find((tool) => tool.id === id)?.screen;
  if (!load) return null;
  let screen = screens.get(id);
  if (!screen) {
    screen = lazy(() => load().then((component) => ({ default: component })));
    screens.set(id, screen);
  }
  return screen;
}

export interface ToolSlotOptions {
  openFileManager?: () => void;
  hasStoredFiles?: boolean;
}

/** The selected tool's settings screen, loaded on demand, with the host it talks to. */
export function ToolScreenSlot({ openFileManager, hasStoredFiles }: ToolSlotOptions) {
  const { t } = useTranslation();
  const workflow = useToolWorkflow();
  const { fileIds } = useAllFiles();
  const { selectedToolKey, getSelectedTool, setPreviewFile, handleToolSelect, toolRegistry, toolAvailability, registerToolReset } = workflow;
  const tool: ToolRegistryEntry | null = getSelectedTool(selectedToolKey);

  const host = useMemo<ToolHost>(
    () => ({
      toolId: selectedToolKey,
      onPreviewFile: setPreviewFile,
      openTool: handleToolSelect,
      toolTitle: (id) => {
        const entry = toolRegistry[id];
        return entry && isOpenable(entry) && toolAvailability[id]?.available !== false ? entry.name : null;
      },
      openFileManager,
      hasStoredFiles: hasStoredFiles ?? fileIds.length > 0,
      registerToolReset,
    }),
    [selectedToolKey, setPreviewFile, handleToolSelect, toolRegistry, toolAvailability, openFileManager, hasStoredFiles, fileIds.length, registerToolReset],
  );

  if (!selectedToolKey) {
    return (
      <Text size="sm" c="dimmed" p="md">
        {t('toolPanel.placeholder')}
      </Text>
    );
  }
  if (!tool) {
    return (
      <Text size="sm" c="dimmed" p="md" data-testid="tool-not-found">
        {t('toolPanel.notFound', { id: selectedToolKey })}
      </Text>
    );
  }
  const Screen = screenOf(tool.id);
  if (!Screen) {
    if (tool.workbench) return null;
    return (
      <Text size="sm" p="md" data-testid="tool-coming-soon">
        <b>{t(DISABLED_PREFIX_KEYS.comingSoon)}</b> {tool.description}
      </Text>
    );
  }
  return (
    <ToolHostProvider host={host}>
      <Suspense
        fallback={
          <Center p="lg">
            <Stack align="center" gap="xs">
              <Loader size="sm" />
              <Group>
                <Text size="sm">{t('toolPanel.loadingTool', { name: tool.name })}</Text>
              </Group>
            </Stack>
          </Center>
        }
      >
        <Screen key={tool.id} />
      </Suspense>
    </ToolHostProvider>
  );
}
