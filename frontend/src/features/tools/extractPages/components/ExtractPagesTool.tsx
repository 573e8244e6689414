import { Text, TextInput } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { selectionSyntaxIssue } from '../../../workbench/pageSelection/index.ts';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  EXTRACT_ENDPOINT_NAME,
  defaultExtractPagesParameters,
  extractPagesOperationConfig,
  validateExtractPagesParameters,
  type ExtractPagesParameters,
} from '../api/extractPages.ts';

const OPTIONS: BaseToolOptions<ExtractPagesParameters> = {
  toolName: 'extractPages',
  parameters: { defaultParameters: defaultExtractPagesParameters, endpointName: EXTRACT_ENDPOINT_NAME, validateParameters: validateExtractPagesParameters },
  operation: extractPagesOperationConfig(),
};

export function ExtractPagesTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('extractPages.submit'), reviewTitle: t('extractPages.results.title') });
  const issue = selectionSyntaxIssue(parameters.pageNumbers);
  return createToolFlow({
    toolId: 'extractPages',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('extractPages.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'extract-pages-settings',
        tooltip: {
          header: t('extractPages.tooltip.header'),
          tips: [
            { description: t('extractPages.tooltip.description') },
            { title: t('bulkSelection.syntax.title'), description: t('bulkSelection.syntax.text') },
          ],
        },
        content: (
          <>
            <TextInput
              label={t('extractPages.pageNumbers.label')}
              placeholder={t('extractPages.pageNumbers.placeholder')}
              value={parameters.pageNumbers}
              onChange={(event) => updateParameter('pageNumbers', event.currentTarget.value)}
              data-testid="extract-pages-input"
            />
            {issue && (
              <Text size="xs" c="orange" mt={4}>
                {t(issue)}
              </Text>
            )}
          </>
        ),
      },
    ],
    ...parts,
  });
}
