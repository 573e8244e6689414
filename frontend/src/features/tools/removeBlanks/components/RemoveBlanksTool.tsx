import { Checkbox, NumberInput, Slider, Stack } from '@mantine/core';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  REMOVE_BLANKS_ENDPOINT_NAME,
  defaultRemoveBlanksParameters,
  removeBlanksOperationConfig,
  validateRemoveBlanksParameters,
  whitePercentOf,
  type RemoveBlanksParameters,
} from '../api/removeBlanks.ts';

const OPTIONS: BaseToolOptions<RemoveBlanksParameters> = {
  toolName: 'removeBlanks',
  parameters: { defaultParameters: defaultRemoveBlanksParameters, endpointName: REMOVE_BLANKS_ENDPOINT_NAME, validateParameters: validateRemoveBlanksParameters },
  operation: removeBlanksOperationConfig,
};

export function RemoveBlanksTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('removeBlanks.submit'), reviewTitle: t('removeBlanks.results.title') });
  // The threshold takes effect when its field loses focus.
  const [threshold, setThreshold] = useState<string | number>(parameters.threshold);
  useEffect(() => setThreshold(parameters.threshold), [parameters.threshold]);

  return createToolFlow({
    toolId: 'removeBlanks',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('removeBlanks.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'remove-blanks-settings',
        tooltip: {
          header: t('removeBlanks.tooltip.header'),
          tips: [
            { title: t('removeBlanks.tooltip.threshold.title'), description: t('removeBlanks.tooltip.threshold.text') },
            { title: t('removeBlanks.tooltip.whitePercent.title'), description: t('removeBlanks.tooltip.whitePercent.text') },
          ],
        },
        content: (
          <Stack gap="sm">
            <NumberInput
              label={t('removeBlanks.threshold.label')}
              min={0}
              max={255}
              clampBehavior="none"
              allowDecimal={false}
              value={threshold}
              onChange={setThreshold}
              onBlur={() => {
                const number = typeof threshold === 'number' ? threshold : Number.parseInt(threshold, 10);
                updateParameter('threshold', Number.isFinite(number) ? number : defaultRemoveBlanksParameters.threshold);
              }}
              data-testid="remove-blanks-threshold"
            />
            <NumberInput
              label={t('removeBlanks.whitePercent.label')}
              min={0.1}
              max={100}
              step={0.1}
              decimalScale={1}
              suffix="%"
              value={parameters.whitePercent}
              onChange={(value) => updateParameter('whitePercent', whitePercentOf(value))}
              data-testid="remove-blanks-white-percent"
            />
            <Slider
              min={0.1}
              max={100}
              step={0.1}
              value={parameters.whitePercent}
              onChange={(value) => updateParameter('whitePercent', value)}
              label={(value) => `${value}%`}
              aria-label={t('removeBlanks.whitePercent.label')}
            />
            <Checkbox
              label={t('removeBlanks.includeBlankPages.label')}
              checked={parameters.includeBlankPages}
              onChange={(event) => updateParameter('includeBlankPages', event.currentTarget.checked)}
            />
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
