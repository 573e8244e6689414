import { act } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Localisation } from '../../../lib/i18n/i18n.ts';
import { renderWithToolkit, testLocalisation } from '../../../test/render.tsx';
import { NavigationProvider, NavigationService } from '../../workbench/navigation/index.ts';
import { ViewerRegistry } from '../api/viewerRegistry.ts';
import { ViewerProvider } from '../context/ViewerContext.tsx';
import { AnnotationLayerStore, type RedactionBridge } from './api/layerStore.ts';
import { AnnotationLayerProvider, useAnnotationLayer, type AnnotationLayerValue } from './context/AnnotationLayerContext.tsx';

let localisation: Localisation;
beforeAll(async () => {
  localisation = await testLocalisation();
});

function setup() {
  const navigation = new NavigationService();
  const registry = new ViewerRegistry();
  const store = new AnnotationLayerStore();
  let layer: AnnotationLayerValue | null = null;
  const Probe = () => {
    layer = useAnnotationLayer();
    return null;
  };
  renderWithToolkit(
    <NavigationProvider service={navigation}>
      <ViewerProvider registry={registry}>
        <AnnotationLayerProvider store={store}>
          <Probe />
        </AnnotationLayerProvider>
      </ViewerProvider>
    </NavigationProvider>,
    localisation,
  );
  return { navigation, registry, store, layer: () => layer! };
}

function fakeRedaction(result: boolean): RedactionBridge & { commits: number } {
  return {
    commits: 0,
    toggleRedact() {},
    enableRedact() {},
    isRedactActive: () => false,
    endRedact() {},
    async commitAllPending() {
      this.commits += 1;
      return result;
    },
    getActiveType: () => null,
    getPendingCount: () => 1,
    enableMarqueeRedact() {},
    enableRedactSelection() {},
  };
}

describe('the manual redaction state', () => {
  it('pending marks are unsaved work; redaction mode with none and nothing applied is not', () => {
    const { navigation, store } = setup();
    act(() => store.redaction.set({ isRedactionMode: true, pendingCount: 2 }));
    expect(navigation.getState().hasUnsavedChanges).toBe(true);
    act(() => store.redaction.set({ pendingCount: 0 }));
    expect(navigation.getState().hasUnsavedChanges).toBe(false);
  });

  it('a commit from a panel marks redactions applied for the viewer, and the viewer saving them clears it', async () => {
    const { registry, store, layer } = setup();
    const bridge = fakeRedaction(true);
    act(() => store.bridges.set({ redaction: bridge }));
    await act(async () => {
      expect(await layer().redactionActions.commitAllPending()).toBe(true);
    });
    expect(bridge.commits).toBe(1);
    expect(store.redaction.get().redactionsApplied).toBe(true);
    expect(registry.getRedactionsApplied()).toBe(true);
    act(() => registry.setRedactionsApplied(false));
    expect(store.redaction.get().redactionsApplied).toBe(false);
  });

  it('a failed commit, or none possible without the viewer, applies nothing', async () => {
    const { registry, store, layer } = setup();
    await act(async () => {
      expect(await layer().redactionActions.commitAllPending()).toBe(false);
    });
    act(() => store.bridges.set({ redaction: fakeRedaction(false) }));
    await act(async () => {
      expect(await layer().redactionActions.commitAllPending()).toBe(false);
    });
    expect(store.redaction.get().redactionsApplied).toBe(false);
    expect(registry.getRedactionsApplied()).toBe(false);
  });

  it('manual redaction takes the manual colour and switches redaction mode on', () => {
    const { store, layer } = setup();
    act(() => {
      layer().redactionActions.setManualRedactColor('#ff0000');
      layer().redactionActions.activateManualRedaction();
    });
    expect(store.redaction.get()).toMatchObject({ isRedactionMode: true, redactionConfig: { mode: 'manual', redactColor: '#ff0000' } });
  });
});
