import { useEffect, useState } from 'react';
import { useNavigationState } from '../../../workbench/navigation/index.ts';
import { useViewerDocument } from '../../context/ViewerDocumentContext.tsx';
import { isSignatureConfigured, type AnnotationLayerStore } from '../api/layerStore.ts';
import { placementPreviewPosition, placementPreviewSize, type Size } from '../api/signatureImage.ts';
import { useObservable, useOptionalAnnotationLayer } from '../context/AnnotationLayerContext.tsx';

const PLACING_TOOLS = ['sign', 'addText', 'addImage', 'annotate'];

function rootFontSize(): number {
  const size = parseFloat(window.getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

/** The signature under the pointer while it is being placed. */
export function PlacementPreview() {
  const layer = useOptionalAnnotationLayer();
  return layer ? <Preview store={layer.store} /> : null;
}

function Preview({ store }: { store: AnnotationLayerStore }) {
  const { selectedTool } = useNavigationState();
  const { viewerElement } = useViewerDocument();
  const signature = useObservable(store.signature);
  const on = !!selectedTool && PLACING_TOOLS.includes(selectedTool) && signature.placementMode && isSignatureConfigured(signature.config) && !!signature.preview;
  const [pointer, setPointer] = useState<{ x: number; y: number; area: Size } | null>(null);

  const area = viewerElement?.querySelector<HTMLElement>('.viewer-pages') ?? null;
  useEffect(() => {
    if (!on || !area) {
      setPointer(null);
      return;
    }
    const move = (event: PointerEvent) => {
      const box = area.getBoundingClientRect();
      setPointer({ x: event.clientX - box.left, y: event.clientY - box.top, area: { width: box.width, height: box.height } });
    };
    const leave = () => setPointer(null);
    area.addEventListener('pointermove', move);
    area.addEventListener('pointerleave', leave);
    return () => {
      area.removeEventListener('pointermove', move);
      area.removeEventListener('pointerleave', leave);
    };
  }, [on, area]);

  const rem = rootFontSize();
  const size = on && signature.preview && pointer ? placementPreviewSize(signature.preview, pointer.area, rem) : null;
  useEffect(() => {
    store.setPlacementPreviewSize(on ? size : null);
  }, [store, on, size?.width, size?.height]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!on || !size || !pointer || !signature.preview) return null;
  const { left, top } = placementPreviewPosition(pointer, size, pointer.area, rem);
  const areaBox = area?.getBoundingClientRect();
  const rootBox = viewerElement?.getBoundingClientRect();
  const offsetX = areaBox && rootBox ? areaBox.left - rootBox.left : 0;
  const offsetY = areaBox && rootBox ? areaBox.top - rootBox.top : 0;
  return (
    <img
      className="annotation-placement-preview"
      src={signature.preview.dataUrl}
      alt=""
      aria-hidden="true"
      style={{ left: offsetX + left, top: offsetY + top, width: size.width, height: size.height }}
    />
  );
}
