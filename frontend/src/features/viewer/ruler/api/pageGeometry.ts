// Where the pages are on screen, for the ruler.

import type { RulerPoint } from './rulerRules.ts';

export interface PageRect {
  pageIndex: number;
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The first descendant (in document order) that scrolls, or null. */
export function findScrollContainer(root: HTMLElement | null): HTMLElement | null {
  if (!root) return null;
  for (const element of Array.from(root.querySelectorAll<HTMLElement>('*'))) {
    const { overflowY, overflow } = getComputedStyle(element);
    if ([overflowY, overflow].some((value) => value === 'auto' || value === 'scroll')) return element;
  }
  return null;
}

export function pageRects(container: HTMLElement): PageRect[] {
  return Array.from(container.querySelectorAll<HTMLElement>('[data-page-index]')).map((element) => {
    const rect = element.getBoundingClientRect();
    return { pageIndex: Number(element.dataset.pageIndex), left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  });
}

/** The page point under a screen point, or with `snap` the nearest point of the nearest page. */
export function pointOnPages(clientX: number, clientY: number, pages: readonly PageRect[], zoom: number, snap: boolean): RulerPoint | null {
  let best: { page: PageRect; x: number; y: number; distance: number } | null = null;
  for (const page of pages) {
    const x = Math.min(Math.max(clientX, page.left), page.left + page.width);
    const y = Math.min(Math.max(clientY, page.top), page.top + page.height);
    const distance = Math.hypot(clientX - x, clientY - y);
    if (distance === 0) return { pageIndex: page.pageIndex, x: (clientX - page.left) / zoom, y: (clientY - page.top) / zoom };
    if (snap && (!best || distance < best.distance)) best = { page, x, y, distance };
  }
  if (!best) return null;
  return { pageIndex: best.page.pageIndex, x: (best.x - best.page.left) / zoom, y: (best.y - best.page.top) / zoom };
}

/** A page point on screen (relative to `origin`), or null when its page is not drawn. */
export function toScreen(point: RulerPoint, pages: readonly PageRect[], zoom: number, origin: { left: number; top: number }): { x: number; y: number } | null {
  const page = pages.find((candidate) => candidate.pageIndex === point.pageIndex);
  if (!page) return null;
  return { x: page.left - origin.left + point.x * zoom, y: page.top - origin.top + point.y * zoom };
}
