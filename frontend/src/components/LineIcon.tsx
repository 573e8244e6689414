// Small line icons drawn from a table of SVG paths (the toolkit ships none).

import type { SVGProps } from 'react';

export const LINE_ICON_PATHS = {
  info: 'M12 8h.01 M11 12h1v5h1 M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18',
  star: 'M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z',
  back: 'M15 6l-6 6 6 6',
  forward: 'M9 6l6 6-6 6',
  chevronDown: 'M6 9l6 6 6-6',
  close: 'M6 6l12 12 M18 6L6 18',
  undo: 'M9 14L4 9l5-5 M4 9h10a6 6 0 0 1 0 12h-3',
  save: 'M5 3h11l3 3v15H5z M8 3v6h8V3 M8 21v-7h8v7',
  search: 'M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14 M20 20l-4-4',
  expand: 'M4 9V4h5 M20 9V4h-5 M4 15v5h5 M20 15v5h-5',
  collapse: 'M9 4v5H4 M15 4v5h5 M9 20v-5H4 M15 20v-5h5',
  grid: 'M4 4h6v6H4z M14 4h6v6h-6z M4 14h6v6H4z M14 14h6v6h-6z',
  book: 'M4 5a2 2 0 0 1 2-2h14v16H6a2 2 0 0 0-2 2z M4 19V5',
  folder: 'M3 6h6l2 2h10v11H3z',
  tasks: 'M9 6h11 M9 12h11 M9 18h11 M4 6h.01 M4 12h.01 M4 18h.01',
  gear: 'M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6 M12 2v3 M12 19v3 M2 12h3 M19 12h3 M5 5l2 2 M17 17l2 2 M5 19l2-2 M17 7l2-2',
  rotateLeft: 'M4 4v6h6 M4.5 10A8 8 0 1 1 6 17',
  rotateRight: 'M20 4v6h-6 M19.5 10A8 8 0 1 0 18 17',
  sort: 'M7 4v16 M3 8l4-4 4 4 M17 20V4 M13 16l4 4 4-4',
} as const;

export type LineIconName = keyof typeof LINE_ICON_PATHS;

/** One SVG path in a 24 × 24 box, stroked in the current text colour. */
export function PathIcon({
  d,
  size = 18,
  filled = false,
  strokeWidth = 2,
  ...rest
}: { d: string; size?: number; filled?: boolean; strokeWidth?: number | string } & Omit<SVGProps<SVGSVGElement>, 'd' | 'strokeWidth'>) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      focusable="false"
      {...rest}
    >
      <path d={d} />
    </svg>
  );
}

export function LineIcon({ name, ...rest }: { name: LineIconName; size?: number; filled?: boolean } & Omit<SVGProps<SVGSVGElement>, 'd'>) {
  return <PathIcon d={LINE_ICON_PATHS[name]} {...rest} />;
}
