import { ActionIcon, Button, Divider, Group, NumberInput, Popover, Stack, Switch, Text, TextInput, Tooltip } from '@mantine/core';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { everyNthPage, firstNPages, insertKeyword, insertOperator, lastNPages, pageRange } from '../api/selectionBuilder.ts';
import { parseSelection, selectionSyntaxIssue } from '../api/selectionExpression.ts';

export interface PageSelectionPanelProps {
  /** The expression text (kept by the caller). */
  value: string;
  onChange(text: string): void;
  /** The document's page count. */
  pageCount: number;
  /** Page numbers selected now, for the "Selected:" line. */
  selectedPages: readonly number[];
  /** Selects these page numbers. */
  onSelect(pages: number[]): void;
}

/** The syntax line under a page-selection field: nothing, or the hint to look at the tips. */
export function PageSelectionSyntaxLine({ text, pageCount }: { text: string; pageCount?: number | null }) {
  const { t } = useTranslation();
  const issue = selectionSyntaxIssue(text, pageCount);
  if (!issue) return null;
  return (
    <Text size="xs" c="red" role="status">
      {t(issue)}
    </Text>
  );
}

/** The guide to expressions, also offered beside the tools' page fields. */
export function PageSelectionTips() {
  const { t } = useTranslation();
  const examples: [string, string][] = [
    ['first50', '1-50'],
    ['last50', '451-500'],
    ['every3rd', '3n'],
    ['oddWithinExcluding', '1-20 & odd & !5-7'],
    ['combineSets', '1-50, 451-500'],
  ];
  return (
    <Stack gap={6} maw="22rem">
      <Text fw={600}>{t('bulkSelection.header.title')}</Text>
      <Text size="sm" fw={600}>
        {t('bulkSelection.syntax.title')}
      </Text>
      <Text size="xs">{t('bulkSelection.syntax.text')}</Text>
      <ul className="qpdf-tips-list">
        <li>{t('bulkSelection.syntax.bullets.numbers')}</li>
        <li>{t('bulkSelection.syntax.bullets.keywords')}</li>
        <li>{t('bulkSelection.syntax.bullets.progressions')}</li>
      </ul>
      <Text size="sm" fw={600}>
        {t('bulkSelection.operators.title')}
      </Text>
      <Text size="xs">{t('bulkSelection.operators.text')}</Text>
      <ul className="qpdf-tips-list">
        <li>{t('bulkSelection.operators.and')}</li>
        <li>{t('bulkSelection.operators.comma')}</li>
        <li>{t('bulkSelection.operators.not')}</li>
      </ul>
      <Text size="sm" fw={600}>
        {t('bulkSelection.examples.title')}
      </Text>
      <ul className="qpdf-tips-list">
        {examples.map(([key, expression]) => (
          <li key={key}>
            {t(`bulkSelection.examples.${key}`)}: <code>{expression}</code>
          </li>
        ))}
      </ul>
    </Stack>
  );
}

function SmallForm({ title, children, onApply, disabled }: { title: string; children: ReactNode; onApply(): void; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <Stack gap={4}>
      <Text size="xs" fw={600}>
        {title}
      </Text>
      <Group gap={6} align="flex-start" wrap="nowrap">
        {children}
        <Button size="xs" onClick={onApply} disabled={disabled}>
          {t('bulkSelection.apply')}
        </Button>
      </Group>
    </Stack>
  );
}

type Field = number | string;
const positive = (value: Field): number | null => (typeof value === 'number' && Number.isFinite(value) && value >= 1 ? value : null);

/** One number field with Apply: the expression it writes is appended and applied, then the field empties. */
function NumberForm({ title, placeholder, error, onApply }: { title: string; placeholder: string; error: string; onApply(n: number): void }) {
  const [value, setValue] = useState<Field>('');
  const n = positive(value);
  return (
    <SmallForm
      title={title}
      disabled={n === null}
      onApply={() => {
        if (n === null) return;
        onApply(n);
        setValue('');
      }}
    >
      <NumberInput
        size="xs"
        min={1}
        value={value}
        onChange={setValue}
        placeholder={placeholder}
        aria-label={title}
        error={value !== '' && n === null ? error : undefined}
        style={{ flex: 1 }}
      />
    </SmallForm>
  );
}

/** The builder panel: the expression field, its syntax line and what it selects, and the forms that write expressions. */
export function PageSelectionPanel({ value, onChange, pageCount, selectedPages, onSelect }: PageSelectionPanelProps) {
  const { t } = useTranslation();
  const [advanced, setAdvanced] = useState(false);
  const [from, setFrom] = useState<Field>('');
  const [to, setTo] = useState<Field>('');

  const applyText = (text: string) => {
    onChange(text);
    onSelect(parseSelection(text, pageCount));
  };
  const fromN = positive(from);
  const toN = positive(to);
  const rangeError =
    (from !== '' && fromN === null) || (to !== '' && toN === null)
      ? t('bulkSelection.range.errorPositive')
      : fromN !== null && toN !== null && fromN > toN
        ? t('bulkSelection.range.errorOrder')
        : undefined;
  const blank = value.trim() === '';

  return (
    <Stack gap="xs" miw="24rem" maw="32rem" className="qpdf-page-selection">
      <Group justify="space-between" wrap="nowrap">
        <Group gap={4}>
          <Text fw={600}>{t('bulkSelection.title')}</Text>
          <Popover width={360} position="bottom" withinPortal shadow="md">
            <Popover.Target>
              <ActionIcon variant="subtle" size="sm" aria-label={t('bulkSelection.tips')}>
                ?
              </ActionIcon>
            </Popover.Target>
            <Popover.Dropdown>
              <PageSelectionTips />
            </Popover.Dropdown>
          </Popover>
        </Group>
        <Switch size="xs" label={t('bulkSelection.advanced.title')} checked={advanced} onChange={(event) => setAdvanced(event.currentTarget.checked)} />
      </Group>
      <TextInput
        value={value}
        placeholder={t('bulkSelection.placeholder')}
        aria-label={t('bulkSelection.title')}
        onChange={(event) => applyText(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') applyText(value);
        }}
        rightSection={
          value !== '' ? (
            <ActionIcon variant="subtle" size="sm" aria-label={t('bulkSelection.clear')} onClick={() => applyText('')}>
              ×
            </ActionIcon>
          ) : null
        }
      />
      <PageSelectionSyntaxLine text={value} pageCount={pageCount} />
      {selectedPages.length > 0 && (
        <Text size="xs" data-testid="selected-pages">
          {t('bulkSelection.selected', { count: selectedPages.length, pages: selectedPages.join(', ') })}
        </Text>
      )}
      {advanced && (
        <Stack gap="xs">
          <NumberForm
            title={t('bulkSelection.firstNPages.title')}
            placeholder={t('bulkSelection.firstNPages.placeholder')}
            error={t('bulkSelection.firstNPages.error')}
            onApply={(n) => applyText(firstNPages(value, n, pageCount))}
          />
          <SmallForm
            title={t('bulkSelection.range.title')}
            disabled={fromN === null || toN === null || rangeError !== undefined}
            onApply={() => {
              if (fromN === null || toN === null) return;
              applyText(pageRange(value, fromN, toN, pageCount));
              setTo('');
            }}
          >
            <NumberInput size="xs" min={1} value={from} onChange={setFrom} placeholder={t('bulkSelection.range.fromPlaceholder')} aria-label={t('bulkSelection.range.fromPlaceholder')} error={rangeError} style={{ flex: 1 }} />
            <NumberInput size="xs" min={1} value={to} onChange={setTo} placeholder={t('bulkSelection.range.toPlaceholder')} aria-label={t('bulkSelection.range.toPlaceholder')} style={{ flex: 1 }} />
          </SmallForm>
          <NumberForm
            title={t('bulkSelection.lastNPages.title')}
            placeholder={t('bulkSelection.lastNPages.placeholder')}
            error={t('bulkSelection.lastNPages.error')}
            onApply={(n) => applyText(lastNPages(value, n, pageCount))}
          />
          <NumberForm
            title={t('bulkSelection.everyNthPage.title')}
            placeholder={t('bulkSelection.everyNthPage.placeholder')}
            error={t('bulkSelection.everyNthPage.error')}
            onApply={(n) => applyText(everyNthPage(value, n))}
          />
          <Text size="xs" fw={600}>
            {t('bulkSelection.keywords.title')}
          </Text>
          <Group gap={4}>
            {(['and', 'or', 'not'] as const).map((word) => (
              <Tooltip key={word} label={t(`bulkSelection.keywords.${word}`)} withinPortal>
                <Button size="compact-xs" variant="light" disabled={blank} onClick={() => onChange(insertOperator(value, word))}>
                  {word}
                </Button>
              </Tooltip>
            ))}
            <Divider orientation="vertical" />
            {(['even', 'odd'] as const).map((word) => (
              <Tooltip key={word} label={t(`bulkSelection.keywords.${word}`)} withinPortal>
                <Button size="compact-xs" variant="light" onClick={() => applyText(insertKeyword(value, word))}>
                  {word}
                </Button>
              </Tooltip>
            ))}
          </Group>
        </Stack>
      )}
    </Stack>
  );
}
