import { TextInput } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  REMOVE_PAGES_ENDPOINT_NAME,
  defaultRemovePagesParameters,
  isValidPageList,
  removePagesOperationConfig,
  validateRemovePagesParameters,
  type RemovePagesParameters,
} from '../api/removePages.ts';

const OPTIONS: BaseToolOptions<RemovePagesParameters> = {
  toolName: 'removePages',
  parameters: { defaultParameters: defaultRemovePagesParameters, endpointName: REMOVE_PAGES_ENDPOINT_NAME, validateParameters: validateRemovePagesParameters },
  operation: removePagesOperationConfig,
};

export function RemovePagesTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('removePages.submit'), reviewTitle: t('removePages.results.title') });
  const text = parameters.pageNumbers;
  const invalid = text.trim() !== '' && !isValidPageList(text);
  return createToolFlow({
    toolId: 'removePages',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('removePages.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'remove-pages-settings',
        tooltip: {
          header: t('removePages.tooltip.header'),
          tips: [{ title: t('removePages.tooltip.title'), description: t('removePages.tooltip.text'), bullets: [t('removePages.tooltip.numbers'), t('removePages.tooltip.ranges'), t('removePages.tooltip.expressions')] }],
        },
        content: (
          <TextInput
            label={t('removePages.pageNumbers.label')}
            placeholder={t('removePages.pageNumbers.placeholder')}
            value={text}
            onChange={(event) => updateParameter('pageNumbers', event.currentTarget.value)}
            error={invalid ? t('removePages.pageNumbers.error') : undefined}
          />
        ),
      },
    ],
    ...parts,
  });
}
