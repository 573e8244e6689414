// The sidebars' pure rules: the order thumbnails are made in, the bookmark
// tree's ids and search, the attachment list's search, sizes and names.

import type { PdfAttachmentObject, PdfBookmarkObject } from '@embedpdf/models';

/** Pages (1-based) in making order: the current page, those within 3 of it, then all others. */
export function thumbnailOrder(currentPage: number, totalPages: number): number[] {
  if (totalPages <= 0) return [];
  const current = Math.min(Math.max(1, currentPage), totalPages);
  const near: number[] = [];
  const rest: number[] = [];
  for (let page = 1; page <= totalPages; page += 1) {
    if (page === current) continue;
    (Math.abs(page - current) <= 3 ? near : rest).push(page);
  }
  return [current, ...near, ...rest];
}

export interface BookmarkNode {
  id: string;
  bookmark: PdfBookmarkObject;
  children: BookmarkNode[];
}

/** Ids "root-<i>" at the top and "<parent>-<i>" below. */
export function bookmarkTree(bookmarks: readonly PdfBookmarkObject[], parent: string | null = null): BookmarkNode[] {
  return bookmarks.map((bookmark, index) => {
    const id = parent === null ? `root-${index}` : `${parent}-${index}`;
    return { id, bookmark, children: bookmarkTree(bookmark.children ?? [], id) };
  });
}

/**
 * Keeps a node whose title contains the text or that has a kept child: then
 * only the kept children stay; a node that matches itself with no matching
 * child keeps all its children. An empty text keeps everything.
 */
export function filterBookmarks(nodes: readonly BookmarkNode[], text: string): BookmarkNode[] {
  const query = text.trim().toLowerCase();
  if (query === '') return [...nodes];
  const kept: BookmarkNode[] = [];
  for (const node of nodes) {
    const children = filterBookmarks(node.children, query);
    const matches = (node.bookmark.title ?? '').toLowerCase().includes(query);
    if (children.length > 0) kept.push({ ...node, children });
    else if (matches) kept.push(node);
  }
  return kept;
}

export function allBookmarkIds(nodes: readonly BookmarkNode[]): string[] {
  return nodes.flatMap((node) => (node.children.length > 0 ? [node.id, ...allBookmarkIds(node.children)] : []));
}

export function filterAttachments(attachments: readonly PdfAttachmentObject[], text: string): PdfAttachmentObject[] {
  const query = text.trim().toLowerCase();
  if (query === '') return [...attachments];
  return attachments.filter((attachment) => (attachment.name ?? '').toLowerCase().includes(query));
}

/** 0 → "0 B"; else B, KB, MB or GB (powers of 1024) with one decimal and no trailing zero. */
export function formatSize(bytes: number): string {
  if (bytes === 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${parseFloat(value.toFixed(1))} ${units[unit]}`;
}
