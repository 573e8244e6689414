import { Box, Image, NumberInput, Select, SimpleGrid, Stack, Text, TextInput, UnstyledButton } from '@mantine/core';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useThumbnailGeneration } from '../../../engines/index.ts';
import { ToolTooltip, createToolFlow, useBaseTool, usePageSize, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  ADD_PAGE_NUMBERS_ENDPOINT_NAME,
  DEFAULT_PAGE,
  DEFAULT_RATIO,
  FONT_TYPES,
  MARGINS,
  addPageNumbersOperationConfig,
  defaultAddPageNumbersParameters,
  isLightImage,
  numberOr,
  previewPageOf,
  validateAddPageNumbersParameters,
  type AddPageNumbersParameters,
} from '../api/addPageNumbers.ts';

const OPTIONS: BaseToolOptions<AddPageNumbersParameters> = {
  toolName: 'addPageNumbers',
  parameters: {
    defaultParameters: defaultAddPageNumbersParameters,
    endpointName: ADD_PAGE_NUMBERS_ENDPOINT_NAME,
    validateParameters: validateAddPageNumbersParameters,
  },
  operation: addPageNumbersOperationConfig,
};

const PREVIEW_WIDTH = 200;

/** Whether the picture is light; one that cannot be read counts as light. */
function measureLightness(url: string): Promise<boolean> {
  return new Promise((resolve) => {
    const image = new window.Image();
    image.onload = () => {
      try {
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        if (!context) return resolve(true);
        context.drawImage(image, 0, 0);
        const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
        resolve(isLightImage(data, canvas.width, canvas.height));
      } catch {
        resolve(true);
      }
    };
    image.onerror = () => resolve(true);
    image.src = url;
  });
}

function usePreviewThumbnail(file: File | undefined, pageNumber: number): string | null {
  const thumbnails = useThumbnailGeneration();
  const [state, setState] = useState<{ key: string; url: string | null }>({ key: '', url: null });
  const key = file ? `${file.name}:${file.size}:${file.lastModified}:page:${pageNumber}` : '';
  useEffect(() => {
    if (!file) return;
    let live = true;
    const cached = thumbnails.getThumbnailFromCache(key);
    if (cached) {
      setState({ key, url: cached });
      return;
    }
    void thumbnails.requestThumbnail(key, file, pageNumber).then(
      (url) => live && setState({ key, url }),
      () => live && setState({ key, url: null }),
    );
    return () => {
      live = false;
    };
  }, [file, key, pageNumber, thumbnails]);
  return state.key === key ? state.url : null;
}

function PositionPreview({ file, parameters, onChoose }: { file: File | undefined; parameters: AddPageNumbersParameters; onChoose: (position: number) => void }) {
  const { t } = useTranslation();
  const [hovered, setHovered] = useState<number | null>(null);
  const { size, known } = usePageSize(file, DEFAULT_PAGE);
  const ratio = known ? size.width / size.height : DEFAULT_RATIO;
  const page = previewPageOf(parameters.pagesToNumber);
  const thumbnail = usePreviewThumbnail(file, page);
  const [light, setLight] = useState(true);
  useEffect(() => {
    if (!thumbnail) return;
    let live = true;
    void measureLightness(thumbnail).then((value) => live && setLight(value));
    return () => {
      live = false;
    };
  }, [thumbnail]);
  const onLight = thumbnail ? light : false;
  const colour = onLight ? '#000' : '#fff';
  const shadow = onLight ? '0 0 3px rgba(255,255,255,0.9)' : '0 0 3px rgba(0,0,0,0.9)';
  return (
    <Stack gap={4} align="center">
      <Text size="sm" fw={500}>
        {t('addPageNumbers.preview.title')}
      </Text>
      <Box pos="relative" w={PREVIEW_WIDTH} h={PREVIEW_WIDTH / ratio} bg={thumbnail ? undefined : 'gray.5'} style={{ border: '1px solid #ced4da' }} data-testid="page-number-preview">
        {thumbnail && <Image src={thumbnail} alt="" pos="absolute" inset={0} w="100%" h="100%" fit="fill" />}
        <SimpleGrid cols={3} spacing={0} pos="absolute" inset={0} style={{ height: '100%' }}>
          {Array.from({ length: 9 }, (_, i) => i + 1).map((position) => {
            const chosen = parameters.position === position;
            return (
              <UnstyledButton
                key={position}
                onClick={() => onChoose(position)}
                onMouseEnter={() => setHovered(position)}
                onMouseLeave={() => setHovered(null)}
                aria-pressed={chosen}
                data-testid={`page-number-position-${position}`}
                style={{
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                  color: colour,
                  textShadow: shadow,
                  fontWeight: chosen ? 700 : 400,
                  background: chosen ? 'rgba(34,139,230,0.35)' : hovered === position ? 'rgba(34,139,230,0.15)' : 'transparent',
                }}
              >
                {position}
              </UnstyledButton>
            );
          })}
        </SimpleGrid>
      </Box>
      <Text size="xs" c="dimmed">
        {t('addPageNumbers.preview.note')}
      </Text>
    </Stack>
  );
}

export function AddPageNumbersTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { parameters: p, updateParameter } = base.params;
  const [openStep, setOpenStep] = useState<'position' | 'appearance'>('position');
  const parts = useStandardFlowParts(base, { submitText: t('addPageNumbers.submit'), reviewTitle: t('addPageNumbers.results.title') });
  const visible = base.hasFiles || base.hasResults;

  const open = (step: 'position' | 'appearance') => {
    if (base.hasResults) base.handleSettingsReset();
    setOpenStep(step);
  };
  const labelled = (label: string, tooltip: string) => (
    <Text component="span" size="sm" fw={500}>
      {label} <ToolTooltip content={{ tips: [{ description: tooltip }] }} label={label} />
    </Text>
  );

  return createToolFlow({
    toolId: 'addPageNumbers',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('addPageNumbers.steps.positionAndPages'),
        isVisible: visible,
        isCollapsed: base.hasResults || openStep !== 'position',
        onTitleClick: () => open('position'),
        testId: 'page-numbers-position',
        content: (
          <Stack gap="sm">
            <PositionPreview file={base.selectedFiles[0]} parameters={p} onChoose={(position) => updateParameter('position', position)} />
            <Text size="sm" fw={600}>
              {t('addPageNumbers.pagesAndStart')}
            </Text>
            <TextInput
              label={labelled(t('addPageNumbers.pagesToNumber.label'), t('pageSelectionPrompt'))}
              placeholder={t('addPageNumbers.pagesToNumber.placeholder')}
              value={p.pagesToNumber}
              onChange={(event) => updateParameter('pagesToNumber', event.currentTarget.value)}
            />
            <NumberInput
              label={labelled(t('addPageNumbers.startingNumber.label'), t('addPageNumbers.startingNumber.tooltip'))}
              min={1}
              allowDecimal={false}
              value={p.startingNumber}
              onChange={(value) => updateParameter('startingNumber', numberOr(value, 1, 1))}
            />
          </Stack>
        ),
      },
      {
        title: t('addPageNumbers.steps.customize'),
        isVisible: visible,
        isCollapsed: base.hasResults || openStep !== 'appearance',
        onTitleClick: () => open('appearance'),
        testId: 'page-numbers-appearance',
        content: (
          <Stack gap="sm">
            <Select
              label={labelled(t('addPageNumbers.margin.label'), t('addPageNumbers.margin.tooltip'))}
              data={MARGINS.map((margin) => ({ value: margin, label: t(`addPageNumbers.margin.${margin}`) }))}
              value={p.customMargin}
              onChange={(value) => value && updateParameter('customMargin', value as AddPageNumbersParameters['customMargin'])}
              allowDeselect={false}
            />
            <NumberInput
              label={labelled(t('addPageNumbers.fontSize.label'), t('addPageNumbers.fontSize.tooltip'))}
              min={1}
              value={p.fontSize}
              onChange={(value) => updateParameter('fontSize', numberOr(value, 12, 1))}
            />
            <NumberInput
              label={labelled(t('addPageNumbers.zeroPad.label'), t('addPageNumbers.zeroPad.tooltip'))}
              min={0}
              allowDecimal={false}
              value={p.zeroPad}
              onChange={(value) => updateParameter('zeroPad', numberOr(value, 0, 0))}
            />
            <Select
              label={labelled(t('addPageNumbers.fontName.label'), t('addPageNumbers.fontName.tooltip'))}
              data={FONT_TYPES.map((font) => ({ value: font, label: t(`addPageNumbers.fontName.${font}`) }))}
              value={p.fontType}
              onChange={(value) => value && updateParameter('fontType', value as AddPageNumbersParameters['fontType'])}
              allowDeselect={false}
            />
            <TextInput
              label={labelled(t('addPageNumbers.customText.label'), t('addPageNumbers.customText.tooltip'))}
              placeholder={t('addPageNumbers.customText.placeholder')}
              value={p.customText}
              onChange={(event) => updateParameter('customText', event.currentTarget.value)}
            />
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
