import { Anchor, Card, Checkbox, NumberInput, Select, SimpleGrid, Stack, Text, TextInput, Tooltip, UnstyledButton } from '@mantine/core';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { shellFacilities } from '../../../../lib/bridge/shellCommands.ts';
import { operationRouter } from '../../../backend/index.ts';
import { createToolFlow, endpointAvailability, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  POSTER_PAGE_SIZES,
  SECTION_MODES,
  SPLIT_METHODS,
  SPLIT_METHOD_INFO,
  defaultSplitParameters,
  dividerSheetAddress,
  endpointNameOf,
  splitEndpointName,
  splitEndpointNames,
  splitOperationConfig,
  validateSplitParameters,
  type SectionMode,
  type SplitMethod,
  type SplitParameters,
} from '../api/split.ts';

const OPTIONS: BaseToolOptions<SplitParameters> = {
  toolName: 'split',
  parameters: { defaultParameters: defaultSplitParameters, endpointName: splitEndpointName, validateParameters: validateSplitParameters },
  operation: splitOperationConfig,
};

/** The methods whose endpoint the server does not report as off. */
function useOfferedMethods(): SplitMethod[] {
  const [disabled, setDisabled] = useState<Set<string>>(new Set());
  useEffect(() => {
    let live = true;
    void endpointAvailability.statusOf(splitEndpointNames()).then((statuses) => {
      if (!live) return;
      setDisabled(new Set(Object.entries(statuses).filter(([, status]) => !status.enabled).map(([name]) => name)));
    });
    return () => {
      live = false;
    };
  }, []);
  return SPLIT_METHODS.filter((method) => !disabled.has(endpointNameOf(SPLIT_METHOD_INFO[method].endpoint)));
}

async function openDividerSheet(): Promise<void> {
  const address = dividerSheetAddress();
  try {
    const url = /^https?:\/\//i.test(address) ? address : `${await operationRouter.getBaseUrl(address)}${encodeURI(address)}`;
    await shellFacilities.openInBrowser(url);
  } catch (error) {
    console.error('[Split] Failed to open the divider sheet:', errorMessage(error));
  }
}

export function SplitTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters: p, updateParameter } = base.params;
  const offered = useOfferedMethods();
  const parts = useStandardFlowParts(base, { submitText: t('split.submit'), reviewTitle: t('split.results.title') });
  const method = p.method;
  const cardText = (m: SplitMethod) => `${t(`split.methods.prefix.${SPLIT_METHOD_INFO[m].prefix}`)} ${t(`split.methods.${m}.name`)}`;

  const text = (key: keyof SplitParameters, label: string, placeholder?: string) => (
    <TextInput
      label={label}
      placeholder={placeholder}
      value={String(p[key])}
      onChange={(event) => updateParameter(key, event.currentTarget.value as never)}
    />
  );
  const check = (key: keyof SplitParameters, label: string) => (
    <Checkbox label={label} checked={p[key] === true} onChange={(event) => updateParameter(key, event.currentTarget.checked as never)} />
  );
  const number = (key: 'hDiv' | 'vDiv' | 'xFactor' | 'yFactor' | 'bookmarkLevel', label: string, min: number, max: number, description?: string, placeholder?: string) => (
    <NumberInput
      label={label}
      description={description}
      placeholder={placeholder}
      min={min}
      max={max}
      allowDecimal={false}
      value={p[key]}
      onChange={(value) => updateParameter(key, String(value))}
    />
  );

  let settings: React.ReactNode = null;
  switch (method) {
    case 'byPages':
      settings = text('pages', t('split.splitPages'), t('pageSelectionPrompt'));
      break;
    case 'bySections':
      settings = (
        <Stack gap="sm">
          {number('hDiv', t('split.sections.horizontal'), 0, 300)}
          {number('vDiv', t('split.sections.vertical'), 0, 300)}
          <Select
            label={t('split.sections.mode.label')}
            description={t('split.sections.mode.description')}
            data={SECTION_MODES.map((mode) => ({ value: mode, label: t(`split.sections.mode.${mode}`) }))}
            value={p.splitMode}
            onChange={(value) => value && updateParameter('splitMode', value as SectionMode)}
            allowDeselect={false}
          />
          {p.splitMode === 'CUSTOM' && text('customPages', t('split.sections.customPages'), t('split.sections.customPagesPlaceholder'))}
          {check('merge', t('split.sections.merge'))}
        </Stack>
      );
      break;
    case 'bySize':
      settings = text('splitValue', t('split.value.fileSize'), t('split.value.fileSizePlaceholder'));
      break;
    case 'byPageCount':
      settings = text('splitValue', t('split.value.pageCount'), t('split.value.pageCountPlaceholder'));
      break;
    case 'byDocCount':
      settings = text('splitValue', t('split.value.docCount'), t('split.value.docCountPlaceholder'));
      break;
    case 'byChapters':
      settings = (
        <Stack gap="sm">
          {number('bookmarkLevel', t('split.chapters.bookmarkLevel'), 0, 100)}
          {check('includeMetadata', t('split.chapters.includeMetadata'))}
          {check('allowDuplicates', t('split.chapters.allowDuplicates'))}
        </Stack>
      );
      break;
    case 'byPageDivider':
      settings = (
        <Stack gap="sm">
          <Anchor component="button" type="button" size="sm" onClick={() => void openDividerSheet()}>
            {t('split.divider.download')}
          </Anchor>
          {check('duplexMode', t('split.divider.duplexMode'))}
        </Stack>
      );
      break;
    case 'byPoster':
      settings = (
        <Stack gap="sm">
          <Select
            label={t('split.poster.pageSize.label')}
            description={t('split.poster.pageSize.description')}
            data={POSTER_PAGE_SIZES.map((size) => ({ value: size, label: t(`split.poster.pageSize.${size}`) }))}
            value={p.pageSize}
            onChange={(value) => value && updateParameter('pageSize', value)}
            allowDeselect={false}
          />
          {number('xFactor', t('split.poster.horizontal.label'), 1, 10, t('split.poster.horizontal.description'), '2')}
          {number('yFactor', t('split.poster.vertical.label'), 1, 10, t('split.poster.vertical.description'), '2')}
          {check('rightToLeft', t('split.poster.rightToLeft'))}
        </Stack>
      );
      break;
    default:
      settings = null;
  }

  return createToolFlow({
    toolId: 'split',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('split.methodSelection.title'),
        isCollapsed: method !== '' || base.hasResults,
        onCollapsedClick: () => {
          if (base.hasResults) base.handleSettingsReset();
          updateParameter('method', '');
        },
        testId: 'split-methods',
        tooltip: {
          header: t('split.methodSelection.tooltip.header'),
          tips: [
            {
              bullets: [
                t('split.methodSelection.tooltip.bullet1'),
                t('split.methodSelection.tooltip.bullet2'),
                t('split.methodSelection.tooltip.bullet3'),
                t('split.methodSelection.tooltip.bullet4'),
              ],
            },
          ],
        },
        content: (
          <SimpleGrid cols={2} spacing="xs">
            {offered.map((m) => (
              <Tooltip key={m} label={t(`split.methods.${m}.tooltip`)} multiline w={220} openDelay={400}>
                <UnstyledButton onClick={() => updateParameter('method', m)} data-testid={`split-method-${m}`}>
                  <Card withBorder padding="xs" radius="md">
                    <Text size="xs" c="dimmed">
                      {t(`split.methods.prefix.${SPLIT_METHOD_INFO[m].prefix}`)}
                    </Text>
                    <Text size="sm" fw={600}>
                      {t(`split.methods.${m}.name`)}
                    </Text>
                  </Card>
                </UnstyledButton>
              </Tooltip>
            ))}
          </SimpleGrid>
        ),
      },
      {
        title: method === '' ? t('split.settings.title') : cardText(method),
        isCollapsed: method === '' || base.settingsCollapsed,
        onCollapsedClick: base.hasResults ? base.handleSettingsReset : undefined,
        testId: 'split-settings',
        tooltip:
          method === ''
            ? undefined
            : {
                header: t(`split.tooltip.${method}.title`),
                tips: [{ description: t(`split.tooltip.${method}.text`), bullets: [t(`split.tooltip.${method}.bullet1`), t(`split.tooltip.${method}.bullet2`)] }],
              },
        content: settings,
      },
    ],
    ...parts,
  });
}
