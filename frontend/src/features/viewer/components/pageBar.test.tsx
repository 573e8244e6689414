import { screen } from '@testing-library/react';
import { useEffect } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { Localisation } from '../../../lib/i18n/i18n.ts';
import { renderWithToolkit, testLocalisation } from '../../../test/render.tsx';
import { NavigationProvider, NavigationService } from '../../workbench/navigation/index.ts';
import { ViewerRegistry } from '../api/viewerRegistry.ts';
import { ViewerProvider } from '../context/ViewerContext.tsx';
import { PageBar } from './PageBar.tsx';

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
});

describe('the page bar', () => {
  it('shows the page count of a document laid out in the same commit as the bar appears', () => {
    const registry = new ViewerRegistry();
    const api = { scrollToPage: vi.fn(), scrollToNextPage: vi.fn(), scrollToPreviousPage: vi.fn() };
    // The scroll bridge's effect runs after the bar has rendered with no
    // pages and before the bar listens, as when both mount together.
    function LaidOut() {
      useEffect(() => {
        registry.registerBridge('scroll', { state: { currentPage: 1, totalPages: 1000 }, api });
        registry.triggerImmediateScrollUpdate(1, 1000);
      }, []);
      return null;
    }
    renderWithToolkit(
      <NavigationProvider service={new NavigationService()}>
        <ViewerProvider registry={registry}>
          <LaidOut />
          <PageBar />
        </ViewerProvider>
      </NavigationProvider>,
      localisation,
    );
    expect(screen.getByText('/ 1000')).toBeTruthy();
  });
});
