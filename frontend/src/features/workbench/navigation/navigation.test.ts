// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { NavigationService, type GuardChoice, type WorkbenchViewHandlers } from './api/navigationService.ts';
import type { WorkbenchId } from './api/workbenchIds.ts';
import { isValidWorkbench } from './api/workbenchIds.ts';

function serviceIn(workbench: WorkbenchId, unsaved: 'none' | 'flag' | 'checker', tool: string | null = null) {
  const onHandlerError = vi.fn();
  const service = new NavigationService({
    onHandlerError,
    tools: {
      isKnownTool: (id) => ['compress', 'compare', 'multiTool'].includes(id),
      workbenchOf: (id) => (({ compare: 'custom:compare', multiTool: 'pageEditor' }) as Record<string, WorkbenchId>)[id],
    },
  });
  service.setToolAndWorkbench(tool, workbench);
  if (unsaved === 'flag') service.setHasUnsavedChanges(true);
  if (unsaved === 'checker') service.registerUnsavedChangesChecker(() => true);
  return { service, onHandlerError };
}

describe('workbench ids', () => {
  it.each([
    ['viewer', true],
    ['pageEditor', true],
    ['fileEditor', true],
    ['custom:compare', true],
    ['custom:', true],
    ['Viewer', false],
    ['landing', false],
    [undefined, false],
  ])('%s valid: %s', (id, valid) => expect(isValidWorkbench(id)).toBe(valid));
});

describe('guarded view change', () => {
  // from view × unsaved (flag, checker, none) → held back or not
  it.each([
    ['pageEditor', 'flag', 'fileEditor', true],
    ['pageEditor', 'checker', 'fileEditor', true],
    ['pageEditor', 'none', 'fileEditor', false],
    ['viewer', 'flag', 'pageEditor', true],
    ['viewer', 'checker', 'fileEditor', true],
    ['custom:compare', 'flag', 'viewer', true],
    ['fileEditor', 'flag', 'pageEditor', false],
    ['fileEditor', 'checker', 'viewer', false],
    ['pageEditor', 'flag', 'pageEditor', false],
  ] as const)('from %s with unsaved %s to %s: held back %s', (from, unsaved, to, held) => {
    const { service } = serviceIn(from, unsaved);
    service.setWorkbench(to);
    const state = service.getState();
    expect(state.workbench).toBe(held ? from : to);
    expect(state.showNavigationWarning).toBe(held);
    expect(state.pendingNavigation !== null).toBe(held);
    // The flag is set when only the checker said yes and the change was held back.
    if (held) expect(state.hasUnsavedChanges).toBe(true);
    if (unsaved === 'none') expect(state.hasUnsavedChanges).toBe(false);
  });

  it('leaving a custom view clears the tool; setToolAndWorkbench sets both once confirmed', () => {
    const { service } = serviceIn('custom:compare', 'flag', 'compare');
    service.setWorkbench('viewer');
    service.confirmNavigation();
    expect(service.getState()).toMatchObject({ workbench: 'viewer', selectedTool: null, showNavigationWarning: false, pendingNavigation: null });

    const second = serviceIn('pageEditor', 'flag').service;
    second.setToolAndWorkbench('compress', 'fileEditor');
    expect(second.getState().selectedTool).toBeNull();
    second.confirmNavigation();
    expect(second.getState()).toMatchObject({ workbench: 'fileEditor', selectedTool: 'compress' });
  });

  it('requestNavigation runs at once without unsaved changes, else waits; cancel forgets the step', () => {
    const { service } = serviceIn('viewer', 'none');
    const step = vi.fn();
    service.requestNavigation(step);
    expect(step).toHaveBeenCalledTimes(1);
    service.setHasUnsavedChanges(true);
    service.requestNavigation(step);
    expect(step).toHaveBeenCalledTimes(1);
    service.cancelNavigation();
    expect(service.getState()).toMatchObject({ pendingNavigation: null, showNavigationWarning: false, hasUnsavedChanges: true });
    service.confirmNavigation();
    expect(step).toHaveBeenCalledTimes(1);
  });
});

describe('tool choice', () => {
  it.each([
    ['allTools', null, 'viewer'],
    ['read', null, 'viewer'],
    ['view-pdf', null, 'viewer'],
    ['compress', 'compress', 'viewer'],
    ['compare', 'compare', 'custom:compare'],
    ['multiTool', 'multiTool', 'pageEditor'],
    ['no-such-tool', null, 'viewer'],
  ] as const)('%s → tool %s, view %s', (id, tool, view) => {
    const { service } = serviceIn('fileEditor', 'none', 'compress');
    service.handleToolSelect(id);
    expect(service.getState()).toMatchObject({ selectedTool: tool, workbench: view });
  });

  it('with unsaved changes another tool waits for the dialog; the same tool does not', () => {
    const { service } = serviceIn('viewer', 'checker', 'compress');
    service.handleToolSelect('compress');
    expect(service.getState().showNavigationWarning).toBe(false);
    service.handleToolSelect('multiTool');
    expect(service.getState()).toMatchObject({ selectedTool: 'compress', showNavigationWarning: true, hasUnsavedChanges: true });
    service.confirmNavigation();
    expect(service.getState()).toMatchObject({ selectedTool: 'multiTool', workbench: 'pageEditor' });
  });

  it('clearToolSelection shows the viewer without a tool', () => {
    const { service } = serviceIn('fileEditor', 'none', 'compress');
    service.clearToolSelection();
    expect(service.getState()).toMatchObject({ selectedTool: null, workbench: 'viewer' });
  });
});

describe('the dialog’s choices', () => {
  type Handler = 'succeeds' | 'cancelled' | 'fails' | 'throws' | 'absent';
  function handlers(apply: Handler, exportIt: Handler, discard = vi.fn()): WorkbenchViewHandlers {
    const make = (kind: Handler) =>
      kind === 'absent'
        ? undefined
        : () =>
            kind === 'throws' ? Promise.reject(new Error('disk full')) : Promise.resolve(kind === 'succeeds');
    const result: WorkbenchViewHandlers = { discard };
    const a = make(apply);
    const e = make(exportIt);
    if (a) result.apply = a;
    if (e) result.export = e;
    return result;
  }

  // view × choice × handler outcome → left or stayed
  it.each([
    ['pageEditor', 'keep', 'succeeds', 'stayed'],
    ['pageEditor', 'discard', 'succeeds', 'left'],
    ['pageEditor', 'apply', 'succeeds', 'left'],
    ['pageEditor', 'apply', 'cancelled', 'stayed'],
    ['pageEditor', 'apply', 'fails', 'stayed'],
    ['pageEditor', 'apply', 'throws', 'stayed'],
    ['pageEditor', 'export', 'succeeds', 'left'],
    ['pageEditor', 'export', 'cancelled', 'stayed'],
    ['pageEditor', 'export', 'throws', 'stayed'],
    ['viewer', 'apply', 'succeeds', 'left'],
    ['viewer', 'apply', 'fails', 'stayed'],
    ['viewer', 'export', 'absent', 'stayed'],
    ['custom:compare', 'discard', 'succeeds', 'left'],
  ] as const)('in %s, %s with a handler that %s: %s', async (view, choice: GuardChoice, outcome, expected) => {
    const { service, onHandlerError } = serviceIn(view, 'flag');
    const discard = vi.fn();
    service.registerViewHandlers(handlers(outcome, outcome, discard));
    service.setWorkbench('fileEditor');
    expect(service.getState().showNavigationWarning).toBe(true);

    await expect(service.chooseInWarning(choice)).resolves.toBe(expected);
    const state = service.getState();
    expect(state.showNavigationWarning).toBe(false);
    expect(state.pendingNavigation).toBeNull();
    expect(state.guardBusy).toBeNull();
    expect(state.workbench).toBe(expected === 'left' ? 'fileEditor' : view);
    expect(state.hasUnsavedChanges).toBe(expected === 'stayed');
    expect(discard).toHaveBeenCalledTimes(choice === 'discard' ? 1 : 0);
    expect(onHandlerError).toHaveBeenCalledTimes(outcome === 'throws' && choice !== 'keep' && choice !== 'discard' ? 1 : 0);
  });

  it('keeps leaving until the running handler has answered, and ignores a second choice meanwhile', async () => {
    const { service } = serviceIn('pageEditor', 'flag');
    let finish: (done: boolean) => void = () => {};
    service.registerViewHandlers({ apply: () => new Promise<boolean>((resolve) => (finish = resolve)) });
    service.setWorkbench('viewer');
    const running = service.chooseInWarning('apply');
    expect(service.getState()).toMatchObject({ guardBusy: 'apply', workbench: 'pageEditor', showNavigationWarning: true });
    await expect(service.chooseInWarning('discard')).resolves.toBe('stayed');
    finish(true);
    await expect(running).resolves.toBe('left');
    expect(service.getState()).toMatchObject({ workbench: 'viewer', hasUnsavedChanges: false });
  });

  it('a view’s unregister removes only its own handlers', () => {
    const { service } = serviceIn('pageEditor', 'none');
    const first = service.registerViewHandlers({ apply: async () => true });
    service.registerViewHandlers({ export: async () => true });
    first();
    expect(Object.keys(service.getState().viewHandlers)).toEqual(['export']);
  });
});
