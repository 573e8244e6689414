// The page editor's line icons, drawn in the current text colour.

import { PathIcon } from '../../../../components/LineIcon.tsx';

const PATHS = {
  undo: 'M9 14L4 9l5-5 M4 9h10a6 6 0 0 1 0 12h-3',
  redo: 'M15 14l5-5-5-5 M20 9H10a6 6 0 0 0 0 12h3',
  'rotate-left': 'M4 4v5h5 M5 13a7 7 0 1 0 2-6L4 9',
  'rotate-right': 'M20 4v5h-5 M19 13a7 7 0 1 1-2-6l3 2',
  delete: 'M5 7h14 M10 7V4h4v3 M7 7l1 13h8l1-13',
  split: 'M12 3v4 M12 10v4 M12 17v4 M4 6h5v12H4z M15 6h5v12h-5z',
  'page-break': 'M6 3h12v6H6z M6 15h12v6H6z M3 12h3 M9 12h2 M13 12h2 M18 12h3',
  'chevron-left': 'M15 6l-6 6 6 6',
  'chevron-right': 'M9 6l6 6-6 6',
  'insert-file': 'M6 3h8l4 4v14H6z M14 3v4h4 M12 10v7 M8.5 13.5h7',
  'select-all': 'M4 4h16v16H4z M8 12l3 3 5-6',
  'deselect-all': 'M4 4h16v16H4z',
  numbers: 'M4 6h2v12 M10 8a2 2 0 0 1 4 0c0 2-4 4-4 6h4 M17 6h3l-2 4a2 2 0 1 1-1.5 3.5',
  download: 'M12 4v12 M7 11l5 5 5-5 M4 20h16',
  save: 'M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M8 3v5h7V3 M7 21v-7h10v7',
  close: 'M6 6l12 12 M18 6L6 18',
  page: 'M6 3h8l4 4v14H6z M14 3v4h4',
  info: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z M12 11v5 M12 8h.01',
} as const;

export type PageIconName = keyof typeof PATHS;

export function PageIcon({ name, size = 18 }: { name: PageIconName; size?: number }) {
  return <PathIcon d={PATHS[name]} size={size} strokeWidth={1.8} data-icon={name} />;
}
