import type { PdfBookmarkObject } from '@embedpdf/models';
import { Button, Group, Text, TextInput } from '@mantine/core';
import { type KeyboardEvent, memo, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { documentCacheKey } from '../api/documentIdentity.ts';
import { isLaunchTarget, openExternalLink, targetPageIndex, targetUri } from '../api/links.ts';
import { allBookmarkIds, bookmarkTree, filterBookmarks, type BookmarkNode } from '../api/sidebarRules.ts';
import { useViewer } from '../context/ViewerContext.tsx';
import { useSidebarList } from '../hooks/useSidebarList.ts';
import { SidebarListStatus } from './SidebarListStatus.tsx';

interface Props {
  visible: boolean;
  /** Moved left while the thumbnail sidebar shows. */
  offset: boolean;
  file: (File & { fileId?: string }) | null;
  isPreview: boolean;
  preloadKeys: readonly string[];
}

/** Follows a bookmark: its page, an allowed address; a launch action runs nothing. */
export function followBookmark(bookmark: PdfBookmarkObject, scrollToPage: (page: number) => void): void {
  const page = targetPageIndex(bookmark.target);
  if (page !== null) {
    scrollToPage(page + 1);
    return;
  }
  const uri = targetUri(bookmark.target);
  if (uri !== null) {
    openExternalLink(uri, 'noopener');
    return;
  }
  if (isLaunchTarget(bookmark.target)) console.warn('[Bookmarks] Blocked launch action: nothing is opened');
}

// Rendered again only when its props or the contexts it reads change, not
// with every render of the viewer.
export const BookmarkSidebar = memo(BookmarkSidebarView);

function BookmarkSidebarView(props: Props) {
  if (!props.visible) return null;
  return <BookmarkList {...props} />;
}

function BookmarkList({ offset, file, isPreview, preloadKeys }: Props) {
  const { t } = useTranslation();
  const viewer = useViewer();
  const cacheKey = documentCacheKey({ file, isPreview });
  const list = useSidebarList({
    cache: viewer.sidebarCaches.bookmarks,
    cacheKey,
    preloadKeys,
    hasSupport: viewer.hasBookmarkSupport,
    fetch: viewer.bookmarkActions.fetchBookmarks,
    push: viewer.bookmarkActions.setLocalBookmarks,
    fallbackMessage: 'Failed to load bookmarks',
  });
  const { entry } = list;
  const [search, setSearch] = useState('');
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  useEffect(() => {
    setSearch('');
    setCollapsed(new Set());
  }, [cacheKey]);

  const tree = useMemo(() => bookmarkTree(entry?.items ?? []), [entry]);
  const shown = useMemo(() => filterBookmarks(tree, search), [tree, search]);

  const body = (
    <SidebarListStatus scope="viewer.bookmarks" list={list} hasDocument={!!file} total={tree.length} shown={shown.length}>
      <ul className="viewer-bookmark-tree" role="tree">
        {shown.map((node) => (
          <BookmarkItem
            key={node.id}
            node={node}
            depth={0}
            collapsed={collapsed}
            toggle={(id) =>
              setCollapsed((before) => {
                const next = new Set(before);
                if (next.has(id)) next.delete(id);
                else next.add(id);
                return next;
              })
            }
            go={(bookmark) => followBookmark(bookmark, (page) => viewer.scrollActions.scrollToPage(page))}
          />
        ))}
      </ul>
    </SidebarListStatus>
  );

  return (
    <aside className={offset ? 'viewer-sidebar viewer-bookmarks viewer-sidebar--offset' : 'viewer-sidebar viewer-bookmarks'} aria-label={t('viewer.bookmarks.title')}>
      <Group justify="space-between" wrap="nowrap" mb="xs">
        <Text fw={600}>{t('viewer.bookmarks.title')}</Text>
        <Group gap={4} wrap="nowrap">
          <Button size="compact-xs" variant="subtle" aria-label={t('viewer.bookmarks.expandAllLabel')} onClick={() => setCollapsed(new Set())}>
            {t('viewer.bookmarks.expandAll')}
          </Button>
          <Button size="compact-xs" variant="subtle" aria-label={t('viewer.bookmarks.collapseAllLabel')} onClick={() => setCollapsed(new Set(allBookmarkIds(tree)))}>
            {t('viewer.bookmarks.collapseAll')}
          </Button>
        </Group>
      </Group>
      <TextInput size="xs" mb="xs" value={search} placeholder={t('viewer.bookmarks.search')} aria-label={t('viewer.bookmarks.search')} onChange={(e) => setSearch(e.currentTarget.value)} />
      {body}
    </aside>
  );
}

interface ItemProps {
  node: BookmarkNode;
  depth: number;
  collapsed: Set<string>;
  toggle: (id: string) => void;
  go: (bookmark: PdfBookmarkObject) => void;
}

function BookmarkItem({ node, depth, collapsed, toggle, go }: ItemProps) {
  const { t } = useTranslation();
  const page = targetPageIndex(node.bookmark.target);
  const uri = targetUri(node.bookmark.target);
  const clickable = page !== null || uri !== null;
  const expanded = node.children.length > 0 && !collapsed.has(node.id);
  const onKey = (event: KeyboardEvent) => {
    if (clickable && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      go(node.bookmark);
    }
  };
  return (
    <li role="treeitem" aria-expanded={node.children.length > 0 ? expanded : undefined} style={{ paddingLeft: depth === 0 ? 0 : '0.75rem' }}>
      <div className="viewer-bookmark">
        {node.children.length > 0 ? (
          <button type="button" className="viewer-bookmark__toggle" aria-label={node.bookmark.title} onClick={() => toggle(node.id)}>
            {expanded ? '▾' : '▸'}
          </button>
        ) : (
          <span className="viewer-bookmark__toggle" />
        )}
        <span
          className={clickable ? 'viewer-bookmark__title viewer-bookmark__title--link' : 'viewer-bookmark__title'}
          role={clickable ? 'button' : undefined}
          tabIndex={clickable ? 0 : undefined}
          onClick={clickable ? () => go(node.bookmark) : undefined}
          onKeyDown={onKey}
        >
          {node.bookmark.title || t('viewer.bookmarks.untitled')}
        </span>
        {page !== null && (
          <Text size="xs" c="dimmed" component="span">
            {t('viewer.pageLabel', { page: page + 1 })}
          </Text>
        )}
      </div>
      {expanded && (
        <ul role="group">
          {node.children.map((child) => (
            <BookmarkItem key={child.id} node={child} depth={depth + 1} collapsed={collapsed} toggle={toggle} go={go} />
          ))}
        </ul>
      )}
    </li>
  );
}
