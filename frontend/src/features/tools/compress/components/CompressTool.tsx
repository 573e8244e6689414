import { Checkbox, Group, NumberInput, SegmentedControl, Select, Slider, Stack, Text } from '@mantine/core';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { apiClient } from '../../../../lib/http/apiClient.ts';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  COMPRESS_ENDPOINT_NAME,
  compressOperationConfig,
  defaultCompressParameters,
  detailMarkFor,
  levelHintKey,
  lineArtAvailable,
  thresholdForMark,
  validateCompressParameters,
  type CompressParameters,
} from '../api/compress.ts';

const OPTIONS: BaseToolOptions<CompressParameters> = {
  toolName: 'compress',
  parameters: { defaultParameters: defaultCompressParameters, endpointName: COMPRESS_ENDPOINT_NAME, validateParameters: validateCompressParameters },
  operation: compressOperationConfig,
};

const quietGet = (url: string) => apiClient.get<unknown>(url, { suppressErrorToast: true, skipAuthRedirect: true });

export function CompressTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters: p, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('compress.submit'), reviewTitle: t('compress.title') });
  const settingsOpen = !base.settingsCollapsed;
  const [lineArtOffered, setLineArtOffered] = useState(true);

  useEffect(() => {
    if (!settingsOpen) return;
    let live = true;
    void lineArtAvailable(quietGet).then((offered) => live && setLineArtOffered(offered));
    return () => {
      live = false;
    };
  }, [settingsOpen]);

  // Line art the server cannot do is never asked for.
  useEffect(() => {
    if (!lineArtOffered && p.lineArt) updateParameter('lineArt', false);
  }, [lineArtOffered, p.lineArt, updateParameter]);

  return createToolFlow({
    toolId: 'compress',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('compress.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'compress-settings',
        tooltip: {
          header: t('compress.tooltip.header'),
          tips: [
            { title: t('compress.tooltip.description.title'), description: t('compress.tooltip.description.text') },
            { title: t('compress.tooltip.qualityAdjustment.title'), description: t('compress.tooltip.qualityAdjustment.text') },
            { title: t('compress.tooltip.grayscale.title'), description: t('compress.tooltip.grayscale.text') },
            { title: t('compress.tooltip.lineArt.title'), description: t('compress.tooltip.lineArt.text') },
          ],
        },
        content: (
          <Stack gap="sm">
            <Text size="sm" fw={500}>
              {t('compress.method.label')}
            </Text>
            <SegmentedControl
              fullWidth
              data={[
                { value: 'quality', label: t('compress.method.quality') },
                { value: 'filesize', label: t('compress.method.filesize') },
              ]}
              value={p.compressionMethod}
              onChange={(value) => updateParameter('compressionMethod', value as CompressParameters['compressionMethod'])}
            />
            {p.compressionMethod === 'quality' ? (
              <Stack gap={4}>
                <Text size="sm">{t('compress.tooltip.qualityAdjustment.title')}</Text>
                <Slider
                  min={1}
                  max={9}
                  step={1}
                  marks={Array.from({ length: 9 }, (_, i) => ({ value: i + 1, label: String(i + 1) }))}
                  value={p.compressionLevel}
                  onChange={(value) => updateParameter('compressionLevel', value)}
                  aria-label={t('compress.tooltip.qualityAdjustment.title')}
                  mb="md"
                />
                <Text size="xs" c="dimmed" data-testid="compress-level-hint">
                  {t(levelHintKey(p.compressionLevel))}
                </Text>
              </Stack>
            ) : (
              <Group gap="xs" align="flex-end" wrap="nowrap">
                <NumberInput
                  label={t('compress.fileSize.label')}
                  placeholder={t('compress.fileSize.placeholder')}
                  min={0}
                  value={p.fileSizeValue}
                  onChange={(value) => updateParameter('fileSizeValue', String(value))}
                  style={{ flex: 1 }}
                />
                <Select
                  data={['KB', 'MB']}
                  value={p.fileSizeUnit}
                  onChange={(value) => (value === 'KB' || value === 'MB') && updateParameter('fileSizeUnit', value)}
                  allowDeselect={false}
                  w={80}
                  aria-label={t('compress.fileSize.unit')}
                />
              </Group>
            )}
            <Checkbox label={t('compress.grayscale.label')} checked={p.grayscale} onChange={(event) => updateParameter('grayscale', event.currentTarget.checked)} />
            <Checkbox label={t('compress.linearize.label')} checked={p.linearize} onChange={(event) => updateParameter('linearize', event.currentTarget.checked)} />
            <Checkbox
              label={t('compress.lineArt.label')}
              description={lineArtOffered ? t('compress.lineArt.description') : t('compress.lineArt.unavailable')}
              checked={p.lineArt && lineArtOffered}
              disabled={!lineArtOffered}
              onChange={(event) => updateParameter('lineArt', event.currentTarget.checked)}
            />
            {p.lineArt && lineArtOffered && (
              <Stack gap={4}>
                <Text size="sm">{t('compress.lineArt.detail')}</Text>
                <Slider
                  min={1}
                  max={5}
                  step={1}
                  marks={[1, 2, 3, 4, 5].map((value) => ({ value }))}
                  value={detailMarkFor(p.lineArtThreshold)}
                  onChange={(mark) => updateParameter('lineArtThreshold', thresholdForMark(mark))}
                  aria-label={t('compress.lineArt.detail')}
                  mb="sm"
                />
                <Text size="sm">{t('compress.lineArt.edges')}</Text>
                <SegmentedControl
                  fullWidth
                  data={[
                    { value: '1', label: t('compress.lineArt.gentle') },
                    { value: '2', label: t('compress.lineArt.balanced') },
                    { value: '3', label: t('compress.lineArt.strong') },
                  ]}
                  value={String(p.lineArtEdgeLevel)}
                  onChange={(value) => updateParameter('lineArtEdgeLevel', Number(value) as 1 | 2 | 3)}
                />
              </Stack>
            )}
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
