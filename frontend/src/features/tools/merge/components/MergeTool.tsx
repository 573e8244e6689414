import { ActionIcon, Button, Checkbox, Group, Select, Stack, Text, Tooltip } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LineIcon } from '../../../../components/LineIcon.tsx';
import { useFileActions } from '../../../files/index.ts';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  MERGE_ENDPOINT_NAME,
  MERGE_MIN_FILES,
  defaultMergeParameters,
  mergeOperationConfig,
  sortSelection,
  workbenchOrderAfterSort,
  type MergeParameters,
  type SortKey,
} from '../api/merge.ts';

const OPTIONS: BaseToolOptions<MergeParameters> = {
  toolName: 'merge',
  parameters: { defaultParameters: defaultMergeParameters, endpointName: MERGE_ENDPOINT_NAME },
  operation: mergeOperationConfig,
  minFiles: MERGE_MIN_FILES,
};

export function MergeTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { actions } = useFileActions();
  const [sortKey, setSortKey] = useState<SortKey>('filename');
  const [ascending, setAscending] = useState(true);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('merge.submit'), reviewTitle: t('merge.title') });
  const sortDisabled = !base.hasFiles || base.endpointLoading;

  const sort = () => {
    const selected = base.selectedFiles.map((file) => ({ id: file.fileId, name: file.name, lastModified: file.lastModified }));
    const sortedIds = sortSelection(selected, sortKey, ascending).map((file) => file.id);
    actions.reorderFiles(workbenchOrderAfterSort(actions.getAllFileIds(), sortedIds));
    actions.setSelectedFiles(sortedIds);
  };

  return createToolFlow({
    toolId: 'merge',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults, minFiles: MERGE_MIN_FILES },
    steps: [
      {
        title: t('merge.sortBy.title'),
        isCollapsed: base.hasResults,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'merge-sort',
        content: (
          <Stack gap="xs">
            <Text size="xs" c="dimmed">
              {t('merge.sortBy.description')}
            </Text>
            <Group gap="xs" wrap="nowrap" align="flex-end">
              <Select
                label={t('merge.sortBy.label')}
                data={[
                  { value: 'filename', label: t('merge.sortBy.filename') },
                  { value: 'dateModified', label: t('merge.sortBy.dateModified') },
                ]}
                value={sortKey}
                onChange={(value) => value && setSortKey(value as SortKey)}
                allowDeselect={false}
                disabled={sortDisabled}
                style={{ flex: 1 }}
              />
              <Tooltip label={ascending ? t('merge.sortBy.ascending') : t('merge.sortBy.descending')}>
                <ActionIcon
                  variant="default"
                  size="lg"
                  aria-label={ascending ? t('merge.sortBy.ascending') : t('merge.sortBy.descending')}
                  title={ascending ? t('merge.sortBy.ascending') : t('merge.sortBy.descending')}
                  onClick={() => setAscending((value) => !value)}
                  disabled={sortDisabled}
                  style={{ transform: ascending ? undefined : 'scaleY(-1)' }}
                >
                  <LineIcon name="sort" />
                </ActionIcon>
              </Tooltip>
            </Group>
            <Button variant="light" onClick={sort} disabled={sortDisabled} data-testid="merge-sort-button">
              {t('merge.sortBy.sort')}
            </Button>
          </Stack>
        ),
      },
      {
        title: t('merge.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'merge-settings',
        tooltip: {
          header: t('merge.tooltip.header'),
          tips: [
            { title: t('merge.tooltip.removeDigitalSignature.title'), description: t('merge.tooltip.removeDigitalSignature.text') },
            { title: t('merge.tooltip.generateTableOfContents.title'), description: t('merge.tooltip.generateTableOfContents.text') },
          ],
        },
        content: (
          <Stack gap="xs">
            <Checkbox
              label={t('merge.removeDigitalSignature.label')}
              checked={parameters.removeDigitalSignature}
              onChange={(event) => updateParameter('removeDigitalSignature', event.currentTarget.checked)}
            />
            <Checkbox
              label={t('merge.generateTableOfContents.label')}
              checked={parameters.generateTableOfContents}
              onChange={(event) => updateParameter('generateTableOfContents', event.currentTarget.checked)}
            />
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
