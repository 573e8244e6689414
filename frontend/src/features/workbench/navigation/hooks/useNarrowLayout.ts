import { useMediaQuery } from '@mantine/hooks';

/** Narrow screens: a viewport at most 1024 px wide. */
export const NARROW_LAYOUT_QUERY = '(max-width: 1024px)';

export function useIsNarrowLayout(): boolean {
  return useMediaQuery(NARROW_LAYOUT_QUERY, false, { getInitialValueInEffect: false }) === true;
}
