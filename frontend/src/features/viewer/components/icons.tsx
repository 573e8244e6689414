// Small line icons of the viewer's controls (24 × 24, current colour).

import type { ReactNode } from 'react';

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

export const SearchIcon = () => (
  <Icon>
    <circle cx="11" cy="11" r="7" />
    <path d="M21 21l-4.5-4.5" />
  </Icon>
);
export const PanIcon = () => (
  <Icon>
    <path d="M12 3v18M3 12h18M12 3l-3 3M12 3l3 3M12 21l-3-3M12 21l3-3M3 12l3-3M3 12l3 3M21 12l-3-3M21 12l-3 3" />
  </Icon>
);
export const RulerIcon = () => (
  <Icon>
    <path d="M3 17L17 3l4 4L7 21z" />
    <path d="M7 13l2 2M10 10l2 2M13 7l2 2" />
  </Icon>
);
export const RotateLeftIcon = () => (
  <Icon>
    <path d="M4 4v6h6" />
    <path d="M20 20a8 8 0 0 0-14.9-9.9L4 10" />
  </Icon>
);
export const RotateRightIcon = () => (
  <Icon>
    <path d="M20 4v6h-6" />
    <path d="M4 20a8 8 0 0 1 14.9-9.9L20 10" />
  </Icon>
);
export const SidebarIcon = () => (
  <Icon>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M15 4v16" />
  </Icon>
);
export const BookmarkIcon = () => (
  <Icon>
    <path d="M6 3h12v18l-6-4-6 4z" />
  </Icon>
);
export const AttachmentIcon = () => (
  <Icon>
    <path d="M21 11l-8.5 8.5a5 5 0 0 1-7-7L14 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L15 7" />
  </Icon>
);
export const PrintIcon = () => (
  <Icon>
    <path d="M6 9V3h12v6" />
    <rect x="3" y="9" width="18" height="8" rx="2" />
    <path d="M6 14h12v7H6z" />
  </Icon>
);
export const AnnotationIcon = () => (
  <Icon>
    <path d="M4 20h4L19 9l-4-4L4 16z" />
    <path d="M13 7l4 4" />
  </Icon>
);
export const RedactIcon = () => (
  <Icon>
    <rect x="3" y="8" width="18" height="8" rx="1" fill="currentColor" />
  </Icon>
);
export const EyeIcon = ({ off }: { off?: boolean }) => (
  <Icon>
    <path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z" />
    <circle cx="12" cy="12" r="3" />
    {off && <path d="M3 3l18 18" />}
  </Icon>
);
export const FormIcon = () => (
  <Icon>
    <rect x="4" y="3" width="16" height="18" rx="2" />
    <path d="M8 8h8M8 12h8M8 16h5" />
  </Icon>
);
export const ChevronIcon = ({ direction }: { direction: 'left' | 'right' | 'first' | 'last' }) => (
  <Icon>
    {direction === 'left' && <path d="M15 18l-6-6 6-6" />}
    {direction === 'right' && <path d="M9 18l6-6-6-6" />}
    {direction === 'first' && <path d="M17 18l-6-6 6-6M7 6v12" />}
    {direction === 'last' && <path d="M7 18l6-6-6-6M17 6v12" />}
  </Icon>
);
export const SpreadIcon = ({ dual }: { dual: boolean }) => (
  <Icon>
    {dual ? (
      <>
        <rect x="2" y="4" width="9" height="16" rx="1" />
        <rect x="13" y="4" width="9" height="16" rx="1" />
      </>
    ) : (
      <rect x="6" y="3" width="12" height="18" rx="1" />
    )}
  </Icon>
);
