import { NumberInput, Select, Stack } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  PAGE_SIZES,
  SCALE_PAGES_ENDPOINT_NAME,
  defaultScalePagesParameters,
  isPageSize,
  scalePagesOperationConfig,
  validateScalePagesParameters,
  type ScalePagesParameters,
} from '../api/scalePages.ts';

const OPTIONS: BaseToolOptions<ScalePagesParameters> = {
  toolName: 'scalePages',
  parameters: { defaultParameters: defaultScalePagesParameters, endpointName: SCALE_PAGES_ENDPOINT_NAME, validateParameters: validateScalePagesParameters },
  operation: scalePagesOperationConfig,
};

export function ScalePagesTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('adjustPageScale.submit'), reviewTitle: t('adjustPageScale.title') });
  return createToolFlow({
    toolId: 'scalePages',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('adjustPageScale.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'scale-pages-settings',
        tooltip: {
          header: t('adjustPageScale.tooltip.header'),
          tips: [
            { title: t('adjustPageScale.tooltip.scale.title'), description: t('adjustPageScale.tooltip.scale.text') },
            { title: t('adjustPageScale.tooltip.pageSize.title'), description: t('adjustPageScale.tooltip.pageSize.text') },
          ],
        },
        content: (
          <Stack gap="sm">
            <NumberInput
              label={t('adjustPageScale.scaleFactor.label')}
              min={0.1}
              max={10}
              step={0.1}
              decimalScale={2}
              value={parameters.scaleFactor}
              onChange={(value) => {
                const number = typeof value === 'number' ? value : Number.parseFloat(value);
                updateParameter('scaleFactor', value === '' || !Number.isFinite(number) ? 1 : number);
              }}
              data-testid="scale-factor"
            />
            <Select
              label={t('adjustPageScale.pageSize.label')}
              data={PAGE_SIZES.map((size) => ({ value: size, label: t(`adjustPageScale.pageSize.${size}`) }))}
              value={parameters.pageSize}
              onChange={(value) => isPageSize(value) && updateParameter('pageSize', value)}
              allowDeselect={false}
            />
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
