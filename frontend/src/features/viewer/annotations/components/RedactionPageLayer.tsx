import { RedactionLayer } from '@embedpdf/plugin-redaction/react';
import type { Rotation } from '@embedpdf/models';
import type { ViewerPageLayerProps } from '../../api/extensions.ts';
import type { AnnotationLayerStore } from '../api/layerStore.ts';
import { useObservable, useOptionalAnnotationLayer } from '../context/AnnotationLayerContext.tsx';

/** Marking text and areas for redaction on one page, while redaction is on. */
export function RedactionPageLayer(props: ViewerPageLayerProps) {
  const layer = useOptionalAnnotationLayer();
  return layer ? <Marking {...props} store={layer.store} /> : null;
}

function Marking({ documentId, pageIndex, scale, rotation, store }: ViewerPageLayerProps & { store: AnnotationLayerStore }) {
  const { isRedactionMode } = useObservable(store.redaction);
  if (!isRedactionMode) return null;
  return (
    <div className="redaction-page-layer" data-redaction-page={pageIndex} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <RedactionLayer documentId={documentId} pageIndex={pageIndex} scale={scale} rotation={rotation as Rotation} />
    </div>
  );
}
