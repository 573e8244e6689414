// The workbench's small line icons (drawn here: the toolkit ships none).

import type { SVGProps } from 'react';
import { PathIcon } from '../../../components/LineIcon.tsx';

const PATHS = {
  viewer: 'M4 4h11l5 5v11H4z M15 4v5h5',
  pageEditor: 'M3 3h8v8H3z M13 3h8v8h-8z M3 13h8v8H3z M13 13h8v8h-8z',
  fileEditor: 'M4 6h16 M4 12h16 M4 18h16',
  chevron: 'M6 9l6 6 6-6',
  close: 'M6 6l12 12 M18 6L6 18',
  drag: 'M9 6h.01 M15 6h.01 M9 12h.01 M15 12h.01 M9 18h.01 M15 18h.01',
  plus: 'M12 5v14 M5 12h14',
  save: 'M5 3h11l3 3v15H5z M8 3v6h8V3 M8 21v-7h8v7',
  sun: 'M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8 M12 2v2 M12 20v2 M2 12h2 M20 12h2 M4.9 4.9l1.4 1.4 M17.7 17.7l1.4 1.4 M4.9 19.1l1.4-1.4 M17.7 6.3l1.4-1.4',
  moon: 'M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z',
  folder: 'M3 6h6l2 2h10v11H3z',
  upload: 'M12 16V4 M7 9l5-5 5 5 M4 20h16',
  tools: 'M14 6l4 4 M4 20l10-10 M16 4l4 4-3 3-4-4z',
  gear: 'M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6 M12 2v3 M12 19v3 M2 12h3 M19 12h3 M5 5l2 2 M17 17l2 2 M5 19l2-2 M17 7l2-2',
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name, ...rest }: { name: IconName; size?: number } & Omit<SVGProps<SVGSVGElement>, 'd'>) {
  return <PathIcon d={PATHS[name]} {...rest} />;
}
