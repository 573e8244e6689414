import { useEffect, useState } from 'react';
import { isNarrowLayout } from '../api/loginRules.ts';

/** Whether the sign-in pages are too small for the image carousel; follows resizes and turns. */
export function useNarrowLayout(): boolean {
  const measure = () => isNarrowLayout(window.innerWidth, window.innerHeight);
  const [narrow, setNarrow] = useState(measure);
  useEffect(() => {
    const update = () => setNarrow(isNarrowLayout(window.innerWidth, window.innerHeight));
    update();
    window.addEventListener('resize', update);
    window.addEventListener('orientationchange', update);
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('orientationchange', update);
    };
  }, []);
  return narrow;
}
