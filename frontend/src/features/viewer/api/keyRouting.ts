// The viewer's keys, decided from the key, its modifiers, whether the
// pointer is over the viewer and whether the focus is in a text field.

export type ViewerKeyAction =
  | 'print'
  | 'rotateForward'
  | 'rotateBackward'
  | 'zoomIn'
  | 'zoomOut'
  | 'fitWidth'
  | 'swallow'
  | 'search'
  | 'apply'
  | 'undo'
  | 'redo'
  | 'firstPage'
  | 'lastPage'
  | 'previousPage'
  | 'nextPage'
  | 'closeSearch';

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  pointerOverViewer: boolean;
  /** The focus is in a text input, a text area or editable content. */
  focusInTextField: boolean;
  searchOpen: boolean;
}

export function routeViewerKey(event: KeyInput, context: KeyContext): ViewerKeyAction | null {
  const command = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (command && !event.altKey && key === 'p') return context.focusInTextField ? null : 'print';
  if (command && !event.altKey && key === 'r') return context.focusInTextField ? null : event.shiftKey ? 'rotateBackward' : 'rotateForward';
  if (!context.pointerOverViewer) return null;
  if (command) {
    switch (key) {
      case '=':
      case '+':
        return 'zoomIn';
      case '-':
      case '_':
        return 'zoomOut';
      case '0':
        return 'fitWidth';
      case 'a':
        return 'swallow';
      case 'f':
        return 'search';
      case 's':
        return event.shiftKey ? null : 'apply';
      case 'z':
        return event.shiftKey ? 'redo' : 'undo';
      case 'y':
        return 'redo';
      default:
        return null;
    }
  }
  if (event.altKey) return null;
  switch (key) {
    case 'Home':
      return 'firstPage';
    case 'End':
      return 'lastPage';
    case 'PageUp':
      return 'previousPage';
    case 'PageDown':
      return 'nextPage';
    case 'Escape':
      return context.searchOpen ? 'closeSearch' : null;
    default:
      return null;
  }
}

/** A text input, a text area or editable content. */
export function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) {
    const type = element.type.toLowerCase();
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type);
  }
  return element instanceof HTMLElement && element.isContentEditable;
}

/** Ctrl/Cmd + wheel zooms: deltas are summed; -10 or less zooms in, +10 or more out, and the sum restarts. */
export class WheelZoomAccumulator {
  private sum = 0;

  add(deltaY: number): 'zoomIn' | 'zoomOut' | null {
    this.sum += deltaY;
    if (this.sum <= -10) {
      this.sum = 0;
      return 'zoomIn';
    }
    if (this.sum >= 10) {
      this.sum = 0;
      return 'zoomOut';
    }
    return null;
  }
}
