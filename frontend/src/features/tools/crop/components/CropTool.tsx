import { Alert, Box, Button, Image, NumberInput, SimpleGrid, Stack, Switch, Text } from '@mantine/core';
import { useEffect, useMemo, useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useSelectedFiles } from '../../../files/index.ts';
import { createToolFlow, useBaseTool, usePageSize, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  A4_PAGE,
  CROP_ENDPOINT_NAME,
  PREVIEW_BOX,
  areaFromDetail,
  areaToScreen,
  areaWithinPage,
  clampArea,
  cropOperationConfig,
  defaultCropParameters,
  grabAt,
  handlePoints,
  isDefaultArea,
  isWholePage,
  moveRect,
  newRectAt,
  previewGeometry,
  resizeRect,
  screenToArea,
  validateCropParameters,
  wholePage,
  type CropArea,
  type CropParameters,
  type Handle,
  type PageSize,
  type ScreenRect,
} from '../api/crop.ts';

const OPTIONS: BaseToolOptions<CropParameters> = {
  toolName: 'crop',
  parameters: { defaultParameters: defaultCropParameters, endpointName: CROP_ENDPOINT_NAME, validateParameters: validateCropParameters },
  operation: cropOperationConfig,
};

interface Drag {
  kind: 'move' | 'handle';
  handle?: Handle;
  startX: number;
  startY: number;
  start: ScreenRect;
}

function CropOverlay({ page, area, thumbnail, onChange }: { page: PageSize; area: CropArea; thumbnail: string | undefined; onChange: (area: CropArea) => void }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const geometry = useMemo(() => previewGeometry(page), [page]);
  const rect = areaToScreen(area, page, geometry);

  const point = (event: ReactPointerEvent) => {
    const bounds = box.current?.getBoundingClientRect();
    return { x: event.clientX - (bounds?.left ?? 0), y: event.clientY - (bounds?.top ?? 0) };
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const { x, y } = point(event);
    const grab = grabAt(x, y, rect, geometry);
    if (grab.kind === 'none') return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    if (grab.kind === 'new') {
      const created = newRectAt(x, y, geometry);
      onChange(screenToArea(created, page, geometry));
      drag.current = { kind: 'handle', handle: 'se', startX: x, startY: y, start: created };
    } else if (grab.kind === 'move') {
      drag.current = { kind: 'move', startX: x, startY: y, start: rect };
    } else {
      drag.current = { kind: 'handle', handle: grab.handle, startX: x, startY: y, start: rect };
    }
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current) return;
    const { x, y } = point(event);
    const dx = x - current.startX;
    const dy = y - current.startY;
    const next = current.kind === 'move' ? moveRect(current.start, dx, dy, geometry) : resizeRect(current.start, current.handle!, dx, dy, geometry);
    onChange(screenToArea(next, page, geometry));
  };

  const end = () => {
    drag.current = null;
  };

  return (
    <Box
      ref={box}
      w={PREVIEW_BOX}
      h={PREVIEW_BOX}
      pos="relative"
      bg="gray.0"
      style={{ touchAction: 'none', userSelect: 'none', cursor: 'crosshair', margin: '0 auto' }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      data-testid="crop-preview"
      aria-label={t('crop.preview')}
    >
      {thumbnail ? (
        <Image src={thumbnail} alt="" pos="absolute" left={geometry.offsetX} top={geometry.offsetY} w={geometry.width} h={geometry.height} fit="fill" draggable={false} />
      ) : (
        <Box pos="absolute" left={geometry.offsetX} top={geometry.offsetY} w={geometry.width} h={geometry.height} bg="white" style={{ border: '1px solid #ced4da' }} />
      )}
      <Box
        pos="absolute"
        left={rect.left}
        top={rect.top}
        w={rect.width}
        h={rect.height}
        style={{ border: '2px solid #228be6', background: 'rgba(34, 139, 230, 0.12)', cursor: 'move', boxSizing: 'border-box' }}
        data-testid="crop-overlay"
      />
      {Object.entries(handlePoints(rect)).map(([handle, at]) => (
        <Box key={handle} pos="absolute" left={at.x - 4} top={at.y - 4} w={8} h={8} bg="#228be6" style={{ borderRadius: 2, pointerEvents: 'none' }} />
      ))}
    </Box>
  );
}

export function CropTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const { selectedFileStubs } = useSelectedFiles();
  const { parameters, updateParameter } = base.params;
  const first = base.selectedFiles[0];
  const { size: page, known } = usePageSize(first, A4_PAGE);
  const area = parameters.cropArea;
  const withinPage = areaWithinPage(area, page);
  const parts = useStandardFlowParts(base, { submitText: t('crop.submit'), reviewTitle: t('crop.results.title'), extraDisabled: !parameters.autoCrop && !withinPage });

  const setArea = (next: CropArea, changed?: keyof CropArea) => updateParameter('cropArea', clampArea(next, page, changed));

  // A page size read for a new file makes a still-default area the whole page.
  useEffect(() => {
    if (known && isDefaultArea(area)) updateParameter('cropArea', wholePage(page));
  }, [known, page, area, updateParameter]);

  const pageRef = useRef(page);
  pageRef.current = page;
  useEffect(() => {
    const onTour = (event: Event) => {
      const given = areaFromDetail((event as CustomEvent).detail);
      if (given) updateParameter('cropArea', clampArea(given, pageRef.current));
    };
    window.addEventListener('tour:setCropArea', onTour);
    return () => window.removeEventListener('tour:setCropArea', onTour);
  }, [updateParameter]);

  const coordinate = (key: keyof CropArea, label: string, min: number, max: number) => (
    <NumberInput
      label={label}
      min={min}
      max={max}
      step={0.1}
      decimalScale={1}
      value={area[key]}
      onChange={(value) => {
        const number = typeof value === 'number' ? value : Number.parseFloat(value);
        if (Number.isFinite(number)) setArea({ ...area, [key]: number }, key);
      }}
      data-testid={`crop-${key}`}
    />
  );

  const content = !first ? (
    <Text size="sm" c="dimmed">
      {t('crop.noFile')}
    </Text>
  ) : (
    <Stack gap="sm">
      <Switch label={t('crop.autoCrop')} checked={parameters.autoCrop} onChange={(event) => updateParameter('autoCrop', event.currentTarget.checked)} />
      {!parameters.autoCrop && (
        <>
          <CropOverlay page={page} area={area} thumbnail={selectedFileStubs[0]?.thumbnailUrl} onChange={(next) => setArea(next)} />
          <Button variant="light" size="xs" onClick={() => updateParameter('cropArea', wholePage(page))} disabled={isWholePage(area, page)}>
            {t('crop.reset')}
          </Button>
          <Text size="sm" fw={500}>
            {t('crop.coordinates.title')}
          </Text>
          <SimpleGrid cols={2} spacing="xs">
            {coordinate('x', t('crop.coordinates.x'), 0, page.width)}
            {coordinate('y', t('crop.coordinates.y'), 0, page.height)}
            {coordinate('width', t('crop.coordinates.width'), 0.1, page.width)}
            {coordinate('height', t('crop.coordinates.height'), 0.1, page.height)}
          </SimpleGrid>
          {!withinPage && (
            <Alert color="red" variant="light">
              {t('crop.outOfBounds')}
            </Alert>
          )}
        </>
      )}
    </Stack>
  );

  return createToolFlow({
    toolId: 'crop',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('crop.steps.selectArea'),
        isCollapsed: base.hasResults,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'crop-settings',
        tooltip: {
          header: t('crop.tooltip.header'),
          tips: [{ description: t('crop.tooltip.text'), bullets: [t('crop.tooltip.drag'), t('crop.tooltip.resize'), t('crop.tooltip.precise')] }],
        },
        content,
      },
    ],
    ...parts,
  });
}
