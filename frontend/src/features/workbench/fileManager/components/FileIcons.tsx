// The small line icons of the file views, drawn in the current text colour.

import { PathIcon } from '../../../../components/LineIcon.tsx';

const PATHS = {
  'folder-rounded': 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  'save-rounded': 'M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M8 3v5h7V3 M7 21v-7h10v7',
  'close-rounded': 'M6 6l12 12 M18 6L6 18',
  'select-all': 'M4 4h16v16H4z M8 12l3 3 5-6',
  'crop-square-outline': 'M5 5h14v14H5z',
  'more-vert': 'M12 5h.01 M12 12h.01 M12 19h.01',
  lock: 'M6 11h12v9H6z M8 11V8a4 4 0 0 1 8 0v3',
  pin: 'M9 4h6 M10 4v6l-3 4h10l-3-4V4 M12 14v6',
  'pin-off': 'M9 4h6 M10 4v6l-3 4h10l-3-4V4 M12 14v6 M4 4l16 16',
  unarchive: 'M4 8h16v12H4z M3 4h18v4H3z M12 18v-7 M9 14l3-3 3 3',
  delete: 'M5 7h14 M10 7V4h4v3 M7 7l1 13h8l1-13',
  history: 'M4 12a8 8 0 1 0 3-6.2 M4 4v4h4 M12 8v4l3 2',
  restore: 'M4 12a8 8 0 1 0 3-6.2 M4 4v4h4',
  add: 'M12 5v14 M5 12h14',
  'chevron-left': 'M15 6l-6 6 6 6',
  'chevron-right': 'M9 6l6 6-6 6',
  description: 'M6 3h8l4 4v14H6z M14 3v4h4 M9 12h6 M9 16h6',
  visibility: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z',
  upload: 'M12 16V4 M7 9l5-5 5 5 M4 20h16',
} as const;

export type FileIconName = keyof typeof PATHS;

export function FileActionIcon({ name, size = 18 }: { name: FileIconName; size?: number }) {
  return <PathIcon d={PATHS[name]} size={size} strokeWidth={name === 'more-vert' ? 3 : 1.8} data-icon={name} />;
}
