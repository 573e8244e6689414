import { useEffect, type ReactNode } from 'react';
import { LegalFooter } from '../../../../components/LegalFooter.tsx';
import { useNarrowLayout } from '../hooks/useNarrowLayout.ts';
import { LoginCarousel } from './LoginCarousel.tsx';
import './auth.css';

const SCHEME_ATTRIBUTE = 'data-mantine-color-scheme';

/** Light colours while a sign-in page is shown; the previous scheme comes back when it goes. */
function useForcedLightScheme(): void {
  useEffect(() => {
    const root = document.documentElement;
    const previous = root.getAttribute(SCHEME_ATTRIBUTE);
    root.setAttribute(SCHEME_ATTRIBUTE, 'light');
    return () => {
      if (previous === null) root.removeAttribute(SCHEME_ATTRIBUTE);
      else root.setAttribute(SCHEME_ATTRIBUTE, previous);
    };
  }, []);
}

/** The frame of the sign-in pages: the card, the image carousel when there is room, the footer. */
export function AuthLayout({ children }: { children: ReactNode }) {
  useForcedLightScheme();
  const narrow = useNarrowLayout();
  return (
    <div className="auth-page" data-testid="auth-layout">
      <div className="auth-card" data-narrow={narrow}>
        <div className="auth-content">{children}</div>
        {!narrow && <LoginCarousel />}
      </div>
      <div className="auth-footer">
        <LegalFooter forceLightMode />
      </div>
    </div>
  );
}
