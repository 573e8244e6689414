// The fixed layout of every tool screen: an optional title, the Files step,
// the tool's settings steps, its preview, the run button and the Review step.

import { Alert, Anchor, Box, Button, Card, CloseButton, Group, Image, Loader, Stack, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LineIcon } from '../../../../components/LineIcon.tsx';
import { useBackendHealth } from '../../../backend/index.ts';
import { useAllFiles, useFileActions, type QuorvaneFile } from '../../../files/index.ts';
import type { ToolOperationState } from '../api/types.ts';
import { useToolHost } from './ToolHost.tsx';
import { ToolTooltip, type ToolTooltipContent } from './ToolTooltip.tsx';

/** Tools that run as hosted tasks: the local server's readiness does not hold them back. */
const HOSTED_TOOLS = new Set(['convert', 'ocr']);
/** The tools the Review step offers next. */
const FOLLOW_UP_TOOLS = ['compress', 'convert', 'split', 'ocr'];

export interface FilesStepConfig {
  selectedFiles: QuorvaneFile[];
  isCollapsed?: boolean;
  minFiles?: number;
}

export interface SettingsStepConfig {
  title: string;
  isCollapsed?: boolean;
  isVisible?: boolean;
  /** A click on the collapsed step: as a rule it clears the results to start again. */
  onCollapsedClick?: () => void;
  /** A click on the title whatever the state (a step that opens and closes). */
  onTitleClick?: () => void;
  tooltip?: ToolTooltipContent;
  content: ReactNode;
  testId?: string;
}

export interface ExecuteButtonConfig {
  text?: string;
  loadingText?: string;
  onClick: () => void;
  isVisible?: boolean;
  disabled?: boolean;
  testId?: string;
}

export interface ReviewStepConfig {
  isVisible: boolean;
  operation: ToolOperationState & { clearError(): void };
  title: string;
  onFileClick?: (file: File) => void;
  onUndo: () => void;
  onSave: () => void;
}

export interface ToolFlowConfig {
  /** The tool id (for the readiness rule and the follow-up tools). */
  toolId: string;
  title?: { title: string; tooltip?: ToolTooltipContent; description?: string };
  files: FilesStepConfig;
  steps: SettingsStepConfig[];
  preview?: ReactNode;
  executeButton: ExecuteButtonConfig;
  review: ReviewStepConfig;
  forceStepNumbers?: boolean;
}

function StepCard({
  number,
  title,
  collapsed,
  onClick,
  tooltip,
  children,
  testId,
}: {
  number: number | null;
  title: string;
  collapsed: boolean;
  onClick?: () => void;
  tooltip?: ToolTooltipContent;
  children?: ReactNode;
  testId?: string;
}) {
  return (
    <Card withBorder padding="sm" radius="md" data-testid={testId} data-collapsed={collapsed}>
      <Group gap="xs" wrap="nowrap" justify="space-between">
        <UnstyledButton
          onClick={onClick}
          disabled={!onClick}
          style={{ flex: 1, cursor: onClick ? 'pointer' : 'default' }}
          aria-expanded={!collapsed}
        >
          <Group gap="xs" wrap="nowrap">
            {number !== null && (
              <Text size="sm" fw={700} c="blue" data-testid="step-number">
                {number}
              </Text>
            )}
            <Text size="sm" fw={600}>
              {title}
            </Text>
          </Group>
        </UnstyledButton>
        {tooltip && <ToolTooltip content={tooltip} />}
      </Group>
      {!collapsed && children !== undefined && <Box mt="sm">{children}</Box>}
    </Card>
  );
}

function UploadLink({ label }: { label: string }) {
  const input = useRef<HTMLInputElement>(null);
  const { actions } = useFileActions();
  return (
    <>
      <Anchor component="button" type="button" size="sm" onClick={() => input.current?.click()}>
        {label}
      </Anchor>
      <input
        ref={input}
        type="file"
        multiple
        accept=".pdf,application/pdf"
        hidden
        data-testid="tool-upload-input"
        onChange={(event) => {
          const chosen = Array.from(event.currentTarget.files ?? []);
          event.currentTarget.value = '';
          if (chosen.length > 0) void actions.addFiles(chosen, { selectFiles: true });
        }}
      />
    </>
  );
}

function FilesStep({ config, number }: { config: FilesStepConfig; number: number | null }) {
  const { t } = useTranslation();
  const host = useToolHost();
  const { fileIds } = useAllFiles();
  const minFiles = config.minFiles ?? 1;
  const count = config.selectedFiles.length;
  const addLink = host.hasStoredFiles && host.openFileManager ? (
    <Anchor component="button" type="button" size="sm" onClick={host.openFileManager}>
      {t('files.addFiles')}
    </Anchor>
  ) : null;
  let content: ReactNode;
  if (fileIds.length === 0) {
    content = addLink ?? <UploadLink label={t('files.upload')} />;
  } else if (count < minFiles) {
    content = (
      <Text size="sm" component="div">
        {minFiles > 1 ? t('files.selectAtLeast', { count: minFiles }) : t('files.selectFromWorkbench')}
        {addLink ?? <UploadLink label={t('files.uploadFiles')} />}
      </Text>
    );
  } else {
    content = (
      <Text size="sm" data-testid="files-step-selection">
        {'✓ '}
        {count === 1 ? t('files.selected', { filename: config.selectedFiles[0]!.name }) : t('files.selectedCount', { count })}
      </Text>
    );
  }
  return (
    <StepCard number={number} title={t('files.title')} collapsed={config.isCollapsed === true} testId="files-step">
      {content}
    </StepCard>
  );
}

function ExecuteButton({ config, toolId }: { config: ExecuteButtonConfig; toolId: string }) {
  const { t } = useTranslation();
  const { isHealthy, message } = useBackendHealth();
  const waitsForServer = !isHealthy && !HOSTED_TOOLS.has(toolId);
  const button = (
    <Button
      fullWidth
      onClick={config.onClick}
      disabled={config.disabled === true || waitsForServer}
      data-testid={config.testId ?? 'execute-button'}
    >
      {config.text ?? t('toolFlow.submit')}
    </Button>
  );
  if (!waitsForServer) return button;
  return (
    <Tooltip label={message || t('backendHealth.checking')}>
      <div>{button}</div>
    </Tooltip>
  );
}

function ResultsCarousel({ operation, onFileClick }: { operation: ToolOperationState; onFileClick?: (file: File) => void }) {
  const { t } = useTranslation();
  const [index, setIndex] = useState(0);
  const count = operation.files.length;
  const shown = count === 0 ? 0 : Math.min(index, count - 1);
  if (count === 0) return <Text size="sm">{t('toolFlow.noFilesToPreview')}</Text>;
  const file = operation.files[shown]!;
  const thumbnail = operation.thumbnails[shown];
  return (
    <Stack gap="xs" align="center" data-testid="review-results">
      <UnstyledButton onClick={() => onFileClick?.(file)} aria-label={file.name}>
        {thumbnail ? (
          <Image src={thumbnail} alt="" w="6.25rem" h="7.5rem" fit="contain" data-testid="review-thumbnail" />
        ) : operation.isGeneratingThumbnails ? (
          <Text size="xs">{t('toolFlow.generatingPreviews')}</Text>
        ) : (
          <Box w="6.25rem" h="7.5rem" bg="gray.1" />
        )}
      </UnstyledButton>
      <Text size="sm" data-testid="review-file-name" ta="center" style={{ wordBreak: 'break-all' }}>
        {file.name}
      </Text>
      {count > 1 && (
        <Group gap="xs">
          <UnstyledButton aria-label={t('toolFlow.previous')} onClick={() => setIndex((shown - 1 + count) % count)}>
            <LineIcon name="back" />
          </UnstyledButton>
          <Text size="xs" data-testid="review-position">
            {shown + 1} {t('toolFlow.of')} {count}
          </Text>
          <UnstyledButton aria-label={t('toolFlow.next')} onClick={() => setIndex((shown + 1) % count)}>
            <LineIcon name="forward" />
          </UnstyledButton>
        </Group>
      )}
    </Stack>
  );
}

function FollowUpTools({ currentTool }: { currentTool: string }) {
  const { t } = useTranslation();
  const host = useToolHost();
  return (
    <Stack gap={4}>
      <Text size="sm" fw={600}>
        {t('toolFlow.editNewFiles')}
      </Text>
      <Group gap="xs">
        {FOLLOW_UP_TOOLS.filter((id) => id !== currentTool).map((id) => {
          const title = host.toolTitle(id);
          return title ? (
            <Anchor key={id} component="button" type="button" size="sm" onClick={() => host.openTool(id)}>
              {title}
            </Anchor>
          ) : (
            <Text key={id} size="sm" c="dimmed">
              {t(`home.${id}.title`)}
            </Text>
          );
        })}
      </Group>
    </Stack>
  );
}

function ReviewStep({ config, toolId }: { config: ReviewStepConfig; toolId: string }) {
  const { t } = useTranslation();
  const end = useRef<HTMLDivElement>(null);
  const { operation } = config;
  const hasResults = operation.files.length > 0;
  useEffect(() => {
    if (!hasResults) return;
    const timer = setTimeout(() => end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' }), 100);
    return () => clearTimeout(timer);
  }, [hasResults]);
  return (
    <Card withBorder padding="sm" radius="md" data-testid="review-step">
      <Stack gap="sm">
        <Text size="sm" fw={600}>
          {config.title}
        </Text>
        {operation.errorMessage && (
          <Alert color="red" data-testid="review-error" withCloseButton={false}>
            <Group justify="space-between" wrap="nowrap" align="flex-start">
              <Text size="sm" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
                {operation.errorMessage}
              </Text>
              <CloseButton size="sm" aria-label={t('toolFlow.closeError')} onClick={operation.clearError} />
            </Group>
          </Alert>
        )}
        {operation.status && (
          <Text size="xs" c="dimmed" data-testid="review-status">
            {operation.status}
          </Text>
        )}
        {hasResults && <ResultsCarousel operation={operation} onFileClick={config.onFileClick} />}
        {hasResults && (
          <Group grow>
            <Tooltip label={t('toolFlow.undoTooltip')}>
              <Button variant="default" leftSection={<LineIcon name="undo" size={16} />} onClick={config.onUndo} data-testid="undo-button">
                {t('toolFlow.undo')}
              </Button>
            </Tooltip>
            <Button leftSection={<LineIcon name="save" size={16} />} onClick={config.onSave} data-testid="save-button">
              {t('save')}
            </Button>
          </Group>
        )}
        {hasResults && <FollowUpTools currentTool={toolId} />}
        <div ref={end} />
      </Stack>
    </Card>
  );
}

/** Lays out a tool screen. */
export function createToolFlow(config: ToolFlowConfig): ReactNode {
  return <ToolFlow config={config} />;
}

function ToolFlow({ config }: { config: ToolFlowConfig }) {
  const { t } = useTranslation();
  const { files, steps, preview, executeButton, review, title, toolId } = config;
  const visibleSteps = steps.filter((step) => step.isVisible !== false);
  const counted = 1 + visibleSteps.length;
  const numbered = counted >= 3 || config.forceStepNumbers === true;
  const operation = review.operation;
  const running = operation.isLoading;
  const showPreview = preview !== undefined && files.selectedFiles.length > 0 && !review.isVisible;
  return (
    <Stack gap="sm" p="sm" data-testid={`tool-flow-${toolId}`}>
      {title && (
        <Stack gap={2}>
          <Group gap="xs">
            <Text fw={700}>{title.title}</Text>
            {title.tooltip && <ToolTooltip content={title.tooltip} />}
          </Group>
          {title.description && (
            <Text size="sm" c="dimmed">
              {title.description}
            </Text>
          )}
        </Stack>
      )}
      <FilesStep config={files} number={numbered ? 1 : null} />
      {visibleSteps.map((step, index) => {
        const collapsed = step.isCollapsed === true;
        return (
          <StepCard
            key={step.testId ?? index}
            number={numbered ? index + 2 : null}
            title={step.title}
            collapsed={collapsed}
            onClick={step.onTitleClick ?? (collapsed ? step.onCollapsedClick : undefined)}
            tooltip={step.tooltip}
            testId={step.testId}
          >
            {step.content}
          </StepCard>
        );
      })}
      {showPreview && preview}
      {executeButton.isVisible !== false && !review.isVisible && (
        <ExecuteButton
          config={{
            ...executeButton,
            text: running ? (executeButton.loadingText ?? t('loading')) : executeButton.text,
            disabled: executeButton.disabled === true || running,
          }}
          toolId={toolId}
        />
      )}
      {running && operation.status && (
        <Group gap="xs" data-testid="tool-status">
          <Loader size="xs" />
          <Text size="xs">{operation.status}</Text>
        </Group>
      )}
      {(review.isVisible || operation.errorMessage) && <ReviewStep config={review} toolId={toolId} />}
      {!running && !review.isVisible && !operation.errorMessage && operation.status && (
        <Text size="xs" c="dimmed" data-testid="tool-status">
          {operation.status}
        </Text>
      )}
    </Stack>
  );
}
