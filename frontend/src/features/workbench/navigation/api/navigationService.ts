// Which view the workbench shows and which tool is chosen, with the guard
// that holds a change back while the shown view has unsaved changes. Plain
// TypeScript: the provider subscribes to it, tests drive it directly.

import { DEFAULT_WORKBENCH, isCustomWorkbench, type WorkbenchId } from './workbenchIds.ts';

/** A deferred navigation: runs when the user confirms leaving. */
export type NavigationStep = () => void;

/**
 * What the shown view offers the unsaved-changes dialog and the rail's save
 * button. `apply` and `export` resolve true once done and false when the user
 * cancelled or they failed (having shown the failure); a rejection counts as a
 * failure. Leaving happens only after success.
 */
export interface WorkbenchViewHandlers {
  /** "Save & Leave": applies the view's edits to the workbench's files. */
  apply?: () => Promise<boolean>;
  /** "Export & Continue" (and the rail's save button in the page editor): writes the edits to disk. */
  export?: () => Promise<boolean>;
  /** "Discard & Leave": drops the view's edits. */
  discard?: () => void | Promise<void>;
  /** The viewer: a copy of the shown document with its changes, or null when none could be made. */
  saveAsCopy?: () => Promise<Uint8Array | ArrayBuffer | Blob | null>;
}

export type GuardChoice = 'keep' | 'discard' | 'apply' | 'export';

/** What a dialog choice came to: left the view, or stayed in it. */
export type GuardOutcome = 'left' | 'stayed';

export interface NavigationState {
  workbench: WorkbenchId;
  selectedTool: string | null;
  hasUnsavedChanges: boolean;
  pendingNavigation: NavigationStep | null;
  showNavigationWarning: boolean;
  /** The open file the viewer shows (an index into the workbench's files). */
  activeFileIndex: number;
  /** The handlers of the shown view (empty when it offers none). */
  viewHandlers: WorkbenchViewHandlers;
  /** The dialog choice that is running (apply or export may take a while). */
  guardBusy: GuardChoice | null;
}

/** What navigation needs of the tool catalogue; the catalogue plugs itself in. */
export interface ToolLookup {
  isKnownTool(toolId: string): boolean;
  /** The tool's own view, when it has one. */
  workbenchOf(toolId: string): WorkbenchId | undefined;
  /** The tool's display name (the window title shows it). */
  nameOf?(toolId: string): string | undefined;
}

const NO_TOOLS: ToolLookup = { isKnownTool: () => false, workbenchOf: () => undefined };
const VIEWER_TOOL_IDS = new Set(['allTools', 'read', 'view-pdf']);

export const initialNavigationState: NavigationState = {
  workbench: DEFAULT_WORKBENCH,
  selectedTool: null,
  hasUnsavedChanges: false,
  pendingNavigation: null,
  showNavigationWarning: false,
  activeFileIndex: 0,
  viewHandlers: {},
  guardBusy: null,
};

type Listener = () => void;

export interface NavigationOptions {
  tools?: ToolLookup;
  /** Reports a handler that failed by throwing (the handler shows its own failures otherwise). */
  onHandlerError?: (choice: GuardChoice, error: unknown) => void;
}

export class NavigationService {
  private state: NavigationState = initialNavigationState;
  private readonly listeners = new Set<Listener>();
  private checker: (() => boolean) | null = null;
  private tools: ToolLookup;
  private handlersOwner: symbol | null = null;
  private readonly onHandlerError: (choice: GuardChoice, error: unknown) => void;

  constructor(options: NavigationOptions = {}) {
    this.tools = options.tools ?? NO_TOOLS;
    this.onHandlerError = options.onHandlerError ?? ((choice, error) => console.error(`[Navigation] ${choice} failed:`, error));
  }

  readonly getState = (): NavigationState => this.state;

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(patch: Partial<NavigationState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of Array.from(this.listeners)) listener();
  }

  setToolLookup(tools: ToolLookup | null): void {
    this.tools = tools ?? NO_TOOLS;
    this.update({});
  }

  /** The tool's display name, or its id when the catalogue does not know it. */
  readonly toolNameOf = (toolId: string): string => this.tools.nameOf?.(toolId) ?? toolId;

  /** The flag, or the shown view's checker answering yes. */
  hasUnsavedChanges(): boolean {
    if (this.state.hasUnsavedChanges) return true;
    try {
      return this.checker?.() === true;
    } catch (error) {
      console.error('[Navigation] Unsaved-changes check failed:', error);
      return false;
    }
  }

  /** Holds the step back behind the dialog; the flag is set when only the checker said yes. */
  private holdBack(step: NavigationStep): void {
    this.update({ hasUnsavedChanges: true, pendingNavigation: step, showNavigationWarning: true });
  }

  private isGuardedView(view: WorkbenchId): boolean {
    return view === 'pageEditor' || view === 'viewer' || isCustomWorkbench(view);
  }

  private changeIsHeldBack(target: WorkbenchId): boolean {
    const current = this.state.workbench;
    return target !== current && this.isGuardedView(current) && this.hasUnsavedChanges();
  }

  readonly setWorkbench = (workbench: WorkbenchId): void => {
    const leavingCustom = isCustomWorkbench(this.state.workbench) && workbench !== this.state.workbench;
    const step = () => this.update(leavingCustom ? { workbench, selectedTool: null } : { workbench });
    if (this.changeIsHeldBack(workbench)) this.holdBack(step);
    else step();
  };

  readonly setSelectedTool = (toolId: string | null): void => {
    this.update({ selectedTool: toolId });
  };

  readonly setToolAndWorkbench = (toolId: string | null, workbench: WorkbenchId): void => {
    const step = () => this.update({ selectedTool: toolId, workbench });
    if (this.changeIsHeldBack(workbench)) this.holdBack(step);
    else step();
  };

  readonly setHasUnsavedChanges = (flag: boolean): void => {
    if (this.state.hasUnsavedChanges !== flag) this.update({ hasUnsavedChanges: flag });
  };

  readonly registerUnsavedChangesChecker = (checker: () => boolean): void => {
    this.checker = checker;
  };

  readonly unregisterUnsavedChangesChecker = (): void => {
    this.checker = null;
  };

  readonly showNavigationWarning = (flag: boolean): void => {
    this.update({ showNavigationWarning: flag });
  };

  readonly requestNavigation = (step: NavigationStep): void => {
    if (this.hasUnsavedChanges()) this.holdBack(step);
    else step();
  };

  readonly confirmNavigation = (): void => {
    const step = this.state.pendingNavigation;
    this.update({ pendingNavigation: null, showNavigationWarning: false });
    step?.();
  };

  readonly cancelNavigation = (): void => {
    this.update({ pendingNavigation: null, showNavigationWarning: false });
  };

  readonly clearToolSelection = (): void => {
    this.update({ selectedTool: null, workbench: 'viewer' });
  };

  readonly handleToolSelect = (toolId: string): void => {
    let tool: string | null;
    let workbench: WorkbenchId;
    if (VIEWER_TOOL_IDS.has(toolId)) {
      tool = null;
      workbench = 'viewer';
    } else {
      tool = this.tools.isKnownTool(toolId) ? toolId : null;
      workbench = this.tools.workbenchOf(toolId) ?? 'viewer';
    }
    const step = () => this.update({ selectedTool: tool, workbench });
    if (tool !== this.state.selectedTool && this.hasUnsavedChanges()) this.holdBack(step);
    else step();
  };

  readonly setActiveFileIndex = (index: number): void => {
    const next = Number.isInteger(index) && index >= 0 ? index : 0;
    if (next !== this.state.activeFileIndex) this.update({ activeFileIndex: next });
  };

  /**
   * Installs the shown view's handlers; the answer removes them again (and
   * only them: a view that mounted since keeps its own).
   */
  readonly registerViewHandlers = (handlers: WorkbenchViewHandlers): (() => void) => {
    const owner = Symbol('view-handlers');
    this.handlersOwner = owner;
    this.update({ viewHandlers: handlers });
    return () => {
      if (this.handlersOwner !== owner) return;
      this.handlersOwner = null;
      this.update({ viewHandlers: {} });
    };
  };

  /**
   * Answers the unsaved-changes dialog. "Keep Working" stays. "Discard &
   * Leave" runs the view's discard handler, clears the flag and goes on.
   * "Save & Leave" and "Export & Continue" go on only after their handler
   * succeeded; a failure or a cancelled save dialog keeps the view, its edits
   * and the flag.
   */
  readonly chooseInWarning = async (choice: GuardChoice): Promise<GuardOutcome> => {
    if (this.state.guardBusy) return 'stayed';
    const handlers = this.state.viewHandlers;
    if (choice === 'keep') {
      this.cancelNavigation();
      return 'stayed';
    }
    this.update({ guardBusy: choice });
    let succeeded: boolean;
    try {
      if (choice === 'discard') {
        await handlers.discard?.();
        succeeded = true;
      } else {
        const handler = choice === 'apply' ? handlers.apply : handlers.export;
        succeeded = handler ? (await handler()) === true : false;
      }
    } catch (error) {
      this.onHandlerError(choice, error);
      succeeded = false;
    }
    this.update({ guardBusy: null });
    if (!succeeded) {
      this.cancelNavigation();
      return 'stayed';
    }
    this.update({ hasUnsavedChanges: false });
    this.confirmNavigation();
    return 'left';
  };
}
