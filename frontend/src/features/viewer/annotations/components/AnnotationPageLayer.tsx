import type { PdfAnnotationObject } from '@embedpdf/models';
import { AnnotationLayer, useAnnotation, type AnnotationSelectionMenuProps } from '@embedpdf/plugin-annotation/react';
import { useRedactionCapability } from '@embedpdf/plugin-redaction/react';
import { useEffect, useRef, useState } from 'react';
import type { ViewerPageLayerProps } from '../../api/extensions.ts';
import { useViewer } from '../../context/ViewerContext.tsx';
import { annotationKind } from '../api/menuRules.ts';
import type { AnnotationLayerStore } from '../api/layerStore.ts';
import { useObservable, useOptionalAnnotationLayer } from '../context/AnnotationLayerContext.tsx';
import { deleteRemembering } from './AnnotationDocumentHost.tsx';
import { AnnotationMenuBar, RedactionMarkBar, isRedactMark } from './AnnotationMenu.tsx';
import { TextEditBox } from './TextEditBox.tsx';

export const SELECTION_OUTLINE = '#007ACC';

/** The annotations of one page, editable while annotation editing or redaction is on. */
export function AnnotationPageLayer(props: ViewerPageLayerProps) {
  const layer = useOptionalAnnotationLayer();
  return layer ? <EditableAnnotations {...props} store={layer.store} /> : null;
}

function EditableAnnotations({ documentId, pageIndex, scale, rotation, store }: ViewerPageLayerProps & { store: AnnotationLayerStore }) {
  const { isAnnotationMode } = useViewer();
  const { isRedactionMode } = useObservable(store.redaction);
  if (!isAnnotationMode && !isRedactionMode) return null;
  return (
    <div className="annotation-page-layer" data-annotation-page={pageIndex} style={{ position: 'absolute', inset: 0 }}>
      <AnnotationLayer
        documentId={documentId}
        pageIndex={pageIndex}
        scale={scale}
        rotation={rotation}
        selectionOutline={{ color: SELECTION_OUTLINE }}
        style={{ position: 'absolute', inset: 0 }}
        selectionMenu={(menu) => <SelectionMenu menu={menu} documentId={documentId} scale={scale} store={store} />}
      />
    </div>
  );
}

interface SelectionMenuProps {
  menu: AnnotationSelectionMenuProps;
  documentId: string;
  scale: number;
  store: AnnotationLayerStore;
}

const CLICK_SLOP_PX = 3;

function SelectionMenu({ menu, documentId, scale, store }: SelectionMenuProps) {
  const { provides: scope } = useAnnotation(documentId);
  const { provides: redactions } = useRedactionCapability();
  const { registry } = useViewer();
  const [editing, setEditing] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const annotation: PdfAnnotationObject = menu.context.annotation.object;
  const kind = annotationKind(annotation);
  const textLike = kind === 'text' || kind === 'note';

  // A click on the already selected text box edits it (a drag does not).
  useEffect(() => {
    if (!menu.selected || !textLike) return;
    let down: { x: number; y: number } | null = null;
    const inside = (event: MouseEvent) => {
      const rect = box.current?.getBoundingClientRect();
      return !!rect && event.clientX >= rect.left && event.clientX <= rect.right && event.clientY >= rect.top && event.clientY <= rect.bottom;
    };
    const onDown = (event: PointerEvent) => {
      down = inside(event) ? { x: event.clientX, y: event.clientY } : null;
    };
    const onClick = (event: MouseEvent) => {
      if (down && inside(event) && Math.abs(event.clientX - down.x) <= CLICK_SLOP_PX && Math.abs(event.clientY - down.y) <= CLICK_SLOP_PX) setEditing(true);
      down = null;
    };
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('click', onClick, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('click', onClick, true);
    };
  }, [menu.selected, textLike]);

  if (!menu.selected || !scope) return null;
  const { ref, style } = menu.menuWrapperProps;
  const bar = isRedactMark(annotation) ? (
    <RedactionMarkBar
      onRemove={() => redactions?.forDocument(documentId).removePending(annotation.pageIndex, annotation.id)}
      onApply={() => {
        const task = redactions?.forDocument(documentId).commitPending(annotation.pageIndex, annotation.id);
        task?.wait(
          (done) => {
            if (!done) return;
            registry.setRedactionsApplied(true);
            store.redaction.set({ redactionsApplied: true });
          },
          (error) => console.error('[RedactionLayer] Applying the mark failed:', error),
        );
      }}
    />
  ) : (
    <AnnotationMenuBar
      annotation={annotation}
      actions={{
        update: (patch) => scope.updateAnnotation(annotation.pageIndex, annotation.id, patch as Partial<PdfAnnotationObject>),
        remove: () => void deleteRemembering(store, scope, annotation),
        editText: () => setEditing(true),
      }}
    />
  );
  return (
    <div
      ref={(element) => {
        box.current = element;
        ref(element);
      }}
      style={style}
    >
      {editing && textLike && (
        <TextEditBox
          annotation={annotation}
          scale={scale}
          onSave={(contents) => {
            setEditing(false);
            if (contents !== annotation.contents) scope.updateAnnotation(annotation.pageIndex, annotation.id, { contents } as Partial<PdfAnnotationObject>);
          }}
          onCancel={() => setEditing(false)}
        />
      )}
      <div className="annotation-menu-anchor">{bar}</div>
    </div>
  );
}
