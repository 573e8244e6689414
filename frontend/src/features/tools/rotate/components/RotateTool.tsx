import { ActionIcon, Box, Center, Group, Image, Stack, Text, Tooltip } from '@mantine/core';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { LineIcon } from '../../../../components/LineIcon.tsx';
import { useSelectedFiles } from '../../../files/index.ts';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  ROTATE_ENDPOINT_NAME,
  angleAfterKey,
  defaultRotateParameters,
  isEditableTarget,
  rotateOperationConfig,
  validateRotateParameters,
  type RotateParameters,
} from '../api/rotate.ts';

const OPTIONS: BaseToolOptions<RotateParameters> = {
  toolName: 'rotate',
  parameters: { defaultParameters: defaultRotateParameters, endpointName: ROTATE_ENDPOINT_NAME, validateParameters: validateRotateParameters },
  operation: rotateOperationConfig,
};

export function RotateTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { selectedFileStubs } = useSelectedFiles();
  const { parameters, updateParameter } = base.params;
  const settingsOpen = !base.settingsCollapsed;
  const parts = useStandardFlowParts(base, { submitText: t('rotate.submit'), reviewTitle: t('rotate.title') });

  const turn = (delta: number) => updateParameter('angle', parameters.angle + delta);

  // While the settings are open the arrow keys turn the preview, except in a field the user types in.
  useEffect(() => {
    if (!settingsOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || isEditableTarget(event.target)) return;
      const next = angleAfterKey(parameters.angle, event.key);
      if (next === null) return;
      event.preventDefault();
      updateParameter('angle', next);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [settingsOpen, parameters.angle, updateParameter]);

  const thumbnail = selectedFileStubs[0]?.thumbnailUrl;
  const preview = (
    <Stack gap={4} align="center">
      <Text size="xs" c="dimmed">
        {t('rotate.preview')}
      </Text>
      <Center w={280} h={280} bg="gray.0" style={{ overflow: 'hidden', borderRadius: 8 }} data-testid="rotate-preview">
        {thumbnail ? (
          <Image
            src={thumbnail}
            alt=""
            maw={240}
            mah={240}
            fit="contain"
            data-testid="rotate-preview-image"
            data-angle={parameters.angle}
            style={{ transform: `rotate(${parameters.angle}deg)`, transition: 'transform 0.3s ease' }}
          />
        ) : (
          <Box w={160} h={220} bg="gray.2" style={{ transform: `rotate(${parameters.angle}deg)`, transition: 'transform 0.3s ease' }} />
        )}
      </Center>
    </Stack>
  );

  return createToolFlow({
    toolId: 'rotate',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('rotate.settings.title'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        tooltip: {
          header: t('rotate.tooltip.header'),
          tips: [{ title: t('rotate.tooltip.title'), description: t('rotate.tooltip.text'), bullets: [t('rotate.tooltip.keys')] }],
        },
        testId: 'rotate-settings',
        content: (
          <Group justify="center" gap="lg">
            <Tooltip label={t('rotate.rotateLeft')}>
              <ActionIcon size="xl" radius="xl" variant="light" aria-label={t('rotate.rotateLeft')} onClick={() => turn(-90)}>
                <LineIcon name="rotateLeft" />
              </ActionIcon>
            </Tooltip>
            <Tooltip label={t('rotate.rotateRight')}>
              <ActionIcon size="xl" radius="xl" variant="light" aria-label={t('rotate.rotateRight')} onClick={() => turn(90)}>
                <LineIcon name="rotateRight" />
              </ActionIcon>
            </Tooltip>
          </Group>
        ),
      },
    ],
    preview,
    ...parts,
  });
}
