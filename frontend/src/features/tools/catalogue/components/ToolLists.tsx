import { Divider, Stack, Text } from '@mantine/core';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { searchGroups } from '../api/search.ts';
import { capitaliseWords, favouriteTools, pickerSections } from '../api/sections.ts';
import type { ToolRegistryEntry } from '../api/registry.ts';
import { ToolButton } from './ToolButton.tsx';
import { useToolWorkflow } from './ToolWorkflowProvider.tsx';

export interface ToolGroup {
  key: string;
  title: string;
  tools: { tool: ToolRegistryEntry; matchedSynonym?: string }[];
}

/** The picker's groups without search text: Favourites, Recommended, then one per subcategory. */
export function usePickerGroups(): ToolGroup[] {
  const { t } = useTranslation();
  const { toolRegistry, favoriteTools } = useToolWorkflow();
  return useMemo(() => {
    const tools = Object.values(toolRegistry);
    const subcategoryName = (id: string) => t(`toolPicker.subcategories.${id}`);
    const { quick, all } = pickerSections(tools, subcategoryName);
    const favourites = favouriteTools(favoriteTools, tools);
    const groups: ToolGroup[] = [];
    if (favourites.length > 0) groups.push({ key: 'favourites', title: t('toolPanel.fullscreen.favorites'), tools: favourites.map((tool) => ({ tool })) });
    if (quick.length > 0) groups.push({ key: 'recommended', title: t('toolPanel.fullscreen.recommended'), tools: quick.map((tool) => ({ tool })) });
    for (const group of all) {
      groups.push({ key: group.subcategoryId, title: capitaliseWords(subcategoryName(group.subcategoryId)), tools: group.tools.map((tool) => ({ tool })) });
    }
    return groups;
  }, [toolRegistry, favoriteTools, t]);
}

/** The search result groups: one per subcategory, in order of first appearance. */
export function useSearchGroups(): ToolGroup[] {
  const { t } = useTranslation();
  const { filteredTools } = useToolWorkflow();
  return useMemo(
    () =>
      searchGroups(filteredTools).map((group) => ({
        key: group.subcategoryId,
        title: t(`toolPicker.subcategories.${group.subcategoryId}`),
        tools: group.tools.map((entry) => ({ tool: entry.tool, ...(entry.viaSynonym ? { matchedSynonym: entry.matchedText } : {}) })),
      })),
    [filteredTools, t],
  );
}

export function ToolGroups({ groups, stars, showDescriptions = false, divided = false }: { groups: ToolGroup[]; stars: boolean; showDescriptions?: boolean; divided?: boolean }) {
  const { t } = useTranslation();
  const { toolAvailability, handleToolSelect, isFavorite, toggleFavorite, selectedToolKey } = useToolWorkflow();
  if (groups.length === 0) {
    return (
      <Text size="sm" c="dimmed" p="md" data-testid="no-tools-found">
        {t('toolPicker.noToolsFound')}
      </Text>
    );
  }
  return (
    <Stack gap="sm">
      {groups.map((group) => (
        <Stack key={group.key} gap={2} data-testid={`tool-group-${group.key}`}>
          {divided ? (
            <Divider label={group.title} labelPosition="left" />
          ) : (
            <Text size="xs" fw={700} c="dimmed" tt="uppercase" px={8}>
              {group.title}
            </Text>
          )}
          {group.tools.map(({ tool, matchedSynonym }) => (
            <ToolButton
              key={`${group.key}-${tool.id}`}
              tool={tool}
              availability={toolAvailability[tool.id]}
              onSelect={handleToolSelect}
              favourite={isFavorite(tool.id)}
              onToggleFavourite={stars ? toggleFavorite : undefined}
              matchedSynonym={matchedSynonym}
              showDescription={showDescriptions}
              selected={selectedToolKey === tool.id}
            />
          ))}
        </Stack>
      ))}
    </Stack>
  );
}

/** The sidebar picker: the groups, or the search results while there is search text. */
export function ToolPicker() {
  const { searchQuery } = useToolWorkflow();
  const pickerGroups = usePickerGroups();
  const resultGroups = useSearchGroups();
  const searching = searchQuery.trim() !== '';
  return (
    <div data-testid={searching ? 'tool-search-results' : 'tool-picker'}>
      <ToolGroups groups={searching ? resultGroups : pickerGroups} stars={!searching} divided={searching} />
      <div style={{ height: 200 }} />
    </div>
  );
}
