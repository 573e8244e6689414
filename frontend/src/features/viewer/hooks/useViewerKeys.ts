import { useEffect, type RefObject } from 'react';
import { isTextField, routeViewerKey, WheelZoomAccumulator, type ViewerKeyAction } from '../api/keyRouting.ts';
import { useViewer } from '../context/ViewerContext.tsx';

/** Focuses and selects the search field (the search panel listens). */
export const REFOCUS_SEARCH_EVENT = 'refocus-search-input';

interface Options {
  pointerOver: RefObject<boolean>;
  isPreview: boolean;
  /** The viewer's root, for Ctrl/Cmd + wheel. */
  root: HTMLElement | null;
}

/** The viewer's keys on the whole document, and Ctrl/Cmd + wheel zoom over the viewer. */
export function useViewerKeys({ pointerOver, isPreview, root }: Options): void {
  const viewer = useViewer();

  useEffect(() => {
    const run = (action: ViewerKeyAction) => {
      switch (action) {
        case 'print':
          void viewer.printActions.print();
          break;
        case 'rotateForward':
          viewer.rotationActions.rotateForward();
          break;
        case 'rotateBackward':
          viewer.rotationActions.rotateBackward();
          break;
        case 'zoomIn':
          viewer.zoomActions.zoomIn();
          break;
        case 'zoomOut':
          viewer.zoomActions.zoomOut();
          break;
        case 'fitWidth':
          viewer.zoomActions.requestZoom('fit-width');
          break;
        case 'swallow':
          break;
        case 'search':
          if (viewer.isSearchInterfaceVisible) window.dispatchEvent(new Event(REFOCUS_SEARCH_EVENT));
          else viewer.searchInterfaceActions.open();
          break;
        case 'apply':
          if (!isPreview) void viewer.applyChanges();
          break;
        case 'undo':
          viewer.registry.getHistoryBridge()?.undo();
          break;
        case 'redo':
          viewer.registry.getHistoryBridge()?.redo();
          break;
        case 'firstPage':
          viewer.scrollActions.scrollToFirstPage();
          break;
        case 'lastPage':
          viewer.scrollActions.scrollToLastPage();
          break;
        case 'previousPage':
          viewer.scrollActions.scrollToPreviousPage();
          break;
        case 'nextPage':
          viewer.scrollActions.scrollToNextPage();
          break;
        case 'closeSearch':
          viewer.searchInterfaceActions.close();
          break;
      }
    };
    const onKey = (event: KeyboardEvent) => {
      const action = routeViewerKey(event, {
        pointerOverViewer: pointerOver.current === true,
        focusInTextField: isTextField(document.activeElement),
        searchOpen: viewer.isSearchInterfaceVisible,
      });
      if (!action) return;
      event.preventDefault();
      run(action);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [viewer, pointerOver, isPreview]);

  useEffect(() => {
    if (!root) return;
    const wheel = new WheelZoomAccumulator();
    const onWheel = (event: WheelEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const step = wheel.add(event.deltaY);
      if (step === 'zoomIn') viewer.zoomActions.zoomIn();
      else if (step === 'zoomOut') viewer.zoomActions.zoomOut();
    };
    root.addEventListener('wheel', onWheel, { passive: false, capture: true });
    return () => root.removeEventListener('wheel', onWheel, { capture: true });
  }, [root, viewer.zoomActions]);
}
