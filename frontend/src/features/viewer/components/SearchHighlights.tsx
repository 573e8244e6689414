import type { SearchResult } from '@embedpdf/models';
import { useSearchCapability } from '@embedpdf/plugin-search/react';
import { useEffect, useMemo, useState } from 'react';

interface Props {
  documentId: string;
  pageIndex: number;
  scale: number;
}

interface Shown {
  results: SearchResult[];
  activeIndex: number;
  active: boolean;
}

/** Every rectangle of every result on the page; the active result in orange. */
export function SearchHighlights({ documentId, pageIndex, scale }: Props) {
  const { provides } = useSearchCapability();
  const scope = useMemo(() => provides?.forDocument(documentId) ?? null, [provides, documentId]);
  const [shown, setShown] = useState<Shown | null>(null);
  useEffect(() => {
    if (!scope) return;
    const state = scope.getState();
    setShown({ results: state.results, activeIndex: state.activeResultIndex, active: state.active });
    return scope.onSearchResultStateChange((next) =>
      setShown({ results: next.results, activeIndex: next.activeResultIndex, active: next.active }),
    );
  }, [scope]);
  if (!shown || !shown.active) return null;
  return (
    <div className="viewer-search-layer" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      {shown.results.map((result, index) =>
        result.pageIndex !== pageIndex
          ? null
          : result.rects.map((rect, r) => {
              const active = index === shown.activeIndex;
              return (
                <div
                  key={`${index}-${r}`}
                  className={active ? 'viewer-search-hit viewer-search-hit--active' : 'viewer-search-hit'}
                  style={{
                    position: 'absolute',
                    left: rect.origin.x * scale - 2,
                    top: rect.origin.y * scale - 2,
                    width: rect.size.width * scale + 4,
                    height: rect.size.height * scale + 4,
                    borderRadius: 4,
                    transform: 'scale(1.02)',
                    transformOrigin: 'center',
                    opacity: 0.4,
                    backgroundColor: active ? '#ff6b35' : '#ffff00',
                    boxShadow: active ? '0 0 0 1px #ff6b3580' : undefined,
                    transition: 'background-color 0.2s ease-in-out, opacity 0.2s ease-in-out',
                  }}
                />
              );
            }),
      )}
    </div>
  );
}
