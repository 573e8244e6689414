import { Alert, Select, Stack, TextInput } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  ORGANISE_MODES,
  REARRANGE_ENDPOINT_NAME,
  defaultReorganizeParameters,
  needsPageText,
  reorganizeOperationConfig,
  validateReorganizeParameters,
  type OrganiseMode,
  type ReorganizeParameters,
} from '../api/reorganize.ts';

const OPTIONS: BaseToolOptions<ReorganizeParameters> = {
  toolName: 'reorganizePages',
  parameters: { defaultParameters: defaultReorganizeParameters, endpointName: REARRANGE_ENDPOINT_NAME, validateParameters: validateReorganizeParameters },
  operation: reorganizeOperationConfig,
  keepParametersOnSelection: true,
};

const descriptionKey = (mode: OrganiseMode) => `pdfOrganiser.mode.desc.${mode === '' ? 'CUSTOM' : mode}`;

export function ReorganizePagesTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const [open, setOpen] = useState(true);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('reorganizePages.submit'), reviewTitle: t('reorganizePages.results.title') });
  const collapsed = !base.hasFiles || base.hasResults || !open;

  const onTitleClick = () => {
    if (base.hasResults) {
      base.handleSettingsReset();
      setOpen(true);
      return;
    }
    if (base.hasFiles) setOpen((value) => !value);
  };

  return createToolFlow({
    toolId: 'reorganizePages',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('reorganizePages.settings.title'),
        isCollapsed: collapsed,
        onTitleClick,
        testId: 'reorganize-settings',
        content: (
          <Stack gap="sm">
            <Select
              label={t('pdfOrganiser.mode._value')}
              data={ORGANISE_MODES.map((mode, index) => ({ value: mode === '' ? 'CUSTOM' : mode, label: t(`pdfOrganiser.mode.${index + 1}`) }))}
              value={parameters.customMode === '' ? 'CUSTOM' : parameters.customMode}
              onChange={(value) => value && updateParameter('customMode', (value === 'CUSTOM' ? '' : value) as OrganiseMode)}
              allowDeselect={false}
              data-testid="organise-mode"
            />
            <Alert color="blue" variant="light" data-testid="organise-mode-description">
              {t(descriptionKey(parameters.customMode))}
            </Alert>
            {needsPageText(parameters.customMode) && (
              <TextInput
                label={t('pageOrderPrompt')}
                placeholder={t('reorganizePages.placeholder')}
                value={parameters.pageNumbers}
                onChange={(event) => updateParameter('pageNumbers', event.currentTarget.value)}
              />
            )}
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
