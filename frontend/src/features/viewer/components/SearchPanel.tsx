import { ActionIcon, Group, Loader, Stack, Text, TextInput } from '@mantine/core';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useViewer } from '../context/ViewerContext.tsx';
import { REFOCUS_SEARCH_EVENT } from '../hooks/useViewerKeys.ts';
import { ChevronIcon } from './icons.tsx';

export const SEARCH_DEBOUNCE_MS = 300;
const RESULT_POLL_MS = 200;

/** The search panel of the rail's search popover. */
export function SearchPanel() {
  const { t } = useTranslation();
  const { searchActions, getSearchState, searchInterfaceActions, isSearchInterfaceVisible } = useViewer();
  const [text, setText] = useState('');
  const [searching, setSearching] = useState(false);
  const [result, setResult] = useState(() => getSearchState());
  const [jump, setJump] = useState('');
  const field = useRef<HTMLInputElement | null>(null);

  // The typed text is searched 300 ms after the last keystroke; an empty field clears.
  useEffect(() => {
    const query = text.trim();
    const timer = setTimeout(() => {
      if (query === '') {
        searchActions.clear();
        setResult({ results: null, activeIndex: 0 });
        return;
      }
      setSearching(true);
      void searchActions.search(query).finally(() => {
        setSearching(false);
        setResult(getSearchState());
      });
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text, searchActions, getSearchState]);

  // The result state is read again every 200 ms while the panel shows.
  useEffect(() => {
    if (!isSearchInterfaceVisible) return;
    const timer = setInterval(() => setResult(getSearchState()), RESULT_POLL_MS);
    return () => clearInterval(timer);
  }, [isSearchInterfaceVisible, getSearchState]);

  useEffect(() => {
    const refocus = () => {
      field.current?.focus();
      field.current?.select();
    };
    window.addEventListener(REFOCUS_SEARCH_EVENT, refocus);
    const timer = setTimeout(refocus, 0);
    return () => {
      window.removeEventListener(REFOCUS_SEARCH_EVENT, refocus);
      clearTimeout(timer);
    };
  }, []);

  const total = result.results?.length ?? 0;
  const current = result.activeIndex;
  const goTo = (value: string) => {
    const n = Number(value);
    if (Number.isInteger(n) && n >= 1 && n <= total) searchActions.goToResult(n - 1);
  };

  return (
    <Stack gap="xs" className="viewer-search-panel" w={280}>
      <Group justify="space-between" wrap="nowrap">
        <Text fw={600} size="sm">
          {t('search.title')}
        </Text>
        <ActionIcon variant="subtle" size="sm" aria-label={t('search.close')} title={t('search.close')} onClick={() => searchInterfaceActions.close()}>
          ✕
        </ActionIcon>
      </Group>
      <TextInput
        ref={field}
        value={text}
        placeholder={t('search.placeholder')}
        aria-label={t('search.placeholder')}
        onChange={(event) => setText(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === 'ArrowDown') {
            event.preventDefault();
            searchActions.next();
          } else if (event.key === 'ArrowUp') {
            event.preventDefault();
            searchActions.previous();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            searchInterfaceActions.close();
          }
        }}
        onBlur={(event) => {
          if (event.currentTarget.value === '' && !event.relatedTarget) searchInterfaceActions.close();
        }}
        rightSection={
          text ? (
            <ActionIcon variant="subtle" size="sm" aria-label={t('search.clear')} title={t('search.clear')} onClick={() => setText('')}>
              ✕
            </ActionIcon>
          ) : null
        }
      />
      {searching && (
        <Group gap={6}>
          <Loader size="xs" />
          <Text size="xs">{t('search.searching')}</Text>
        </Group>
      )}
      {total > 0 && (
        <Group gap={6} wrap="nowrap" className="viewer-search-results">
          <ActionIcon variant="subtle" size="sm" aria-label={t('search.previous')} disabled={current <= 1} onClick={() => searchActions.previous()}>
            <ChevronIcon direction="left" />
          </ActionIcon>
          <TextInput
            size="xs"
            w={56}
            value={jump}
            placeholder={String(current)}
            aria-label={t('search.resultNumber')}
            onChange={(event) => {
              setJump(event.currentTarget.value);
              goTo(event.currentTarget.value);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                goTo(jump);
                setJump('');
              }
            }}
            onBlur={() => setJump('')}
          />
          <Text size="xs" className="viewer-search-total">
            {t('search.of', { total })}
          </Text>
          <ActionIcon variant="subtle" size="sm" aria-label={t('search.next')} disabled={current >= total} onClick={() => searchActions.next()}>
            <ChevronIcon direction="right" />
          </ActionIcon>
        </Group>
      )}
    </Stack>
  );
}
