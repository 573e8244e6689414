// The "what's new" tour: its steps, where each points, and what the workbench
// does before and after each one.

import type { Position } from '@reactour/tour';

export type TourView = 'viewer' | 'pageEditor' | 'fileEditor';

/** What the tour does to the workbench (the tour-orchestration provider). */
export interface TourActions {
  saveWorkbench(): Promise<void>;
  restoreWorkbench(): Promise<void>;
  backToAllTools(): void;
  openFilesModal(): void;
  closeFilesModal(): void;
  loadSample(): Promise<void>;
  switchWorkbench(view: TourView): void;
  selectFirstFile(): void;
  waitFor(selector: string, timeoutMs: number, intervalMs: number, visible?: boolean): Promise<boolean>;
}

export const tourSelector = (name: string) => `[data-tour="${name}"]`;

export interface TourStep {
  target: string;
  highlighted?: string[];
  position: Position;
  padding: number;
  key: string;
  before?: (actions: TourActions) => Promise<void>;
  after?: (actions: TourActions) => Promise<void>;
}

async function showView(actions: TourActions, view: TourView): Promise<void> {
  actions.switchWorkbench(view);
  await actions.waitFor(tourSelector('view-switcher'), 7000, 100);
  await actions.waitFor(tourSelector('view-switcher'), 7000, 500, true);
}

export const WHATS_NEW_STEPS: TourStep[] = [
  {
    target: 'quick-access-bar',
    position: 'right',
    padding: 10,
    key: 'onboarding.whatsNew.quickAccess',
    before: async (a) => {
      await a.saveWorkbench();
      a.closeFilesModal();
      a.backToAllTools();
    },
  },
  { target: 'tool-panel', position: 'center', padding: 0, key: 'onboarding.whatsNew.leftPanel' },
  {
    target: 'files-button',
    position: 'right',
    padding: 10,
    key: 'onboarding.whatsNew.fileUpload',
    before: async (a) => {
      a.openFilesModal();
      await a.waitFor(tourSelector('file-sources'), 5000, 100);
    },
    after: async (a) => {
      await a.loadSample();
      a.closeFilesModal();
      await showView(a, 'viewer');
    },
  },
  {
    target: 'right-rail-controls',
    highlighted: ['right-rail-settings'],
    position: 'left',
    padding: 10,
    key: 'onboarding.whatsNew.rightRail',
    before: async (a) => {
      await a.waitFor(tourSelector('right-rail-controls'), 7000, 100);
      a.selectFirstFile();
    },
  },
  { target: 'view-switcher', position: 'bottom', padding: 8, key: 'onboarding.whatsNew.topBar', before: (a) => showView(a, 'viewer') },
  { target: 'view-switcher', position: 'bottom', padding: 8, key: 'onboarding.whatsNew.pageEditorView', before: (a) => showView(a, 'pageEditor') },
  { target: 'view-switcher', position: 'bottom', padding: 8, key: 'onboarding.whatsNew.activeFilesView', before: (a) => showView(a, 'fileEditor') },
  // No element carries this one: the tour shows the step in the middle.
  { target: 'help-button', position: 'right', padding: 10, key: 'onboarding.whatsNew.wrapUp' },
];
