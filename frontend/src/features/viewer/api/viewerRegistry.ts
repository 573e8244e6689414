// The viewer context's plain core: the bridge registry (one slot per bridge,
// overwritten by each registration, emptied with null), the four
// immediate-update channels, the apply-changes slot, and the slots through
// which the annotation, redaction and form layers reach the apply routine
// and the keys. Nothing here renders; the provider wraps one instance.

import { BRIDGE_KEYS, type BridgeKey, type BridgeSlots, type SpreadModeName } from './bridgeTypes.ts';
import type { ViewerRedactionControl } from './extensions.ts';

type Slots = { [K in BridgeKey]: BridgeSlots[K] | null };

export type ZoomCallback = (zoomPercent: number) => void;
export type ScrollCallback = (currentPage: number, totalPages: number) => void;
export type SpreadCallback = (spreadMode: SpreadModeName, isDualPage: boolean) => void;
export type PanCallback = (isPanning: boolean) => void;

/** The undo history of the annotation layer, as the keys and the unsaved check use it. */
export interface ViewerHistoryBridge {
  undo(): void;
  redo(): void;
  canUndo(): boolean;
  canRedo(): boolean;
  /** Called at once and on every history change. */
  subscribe(listener: (state: { canUndo: boolean; canRedo: boolean }) => void): () => void;
}

/** Pending redaction marks, as the apply routine commits them. */
export interface ViewerRedactionTracker {
  getPendingCount(): number;
  /** Resolves true once every pending mark is committed into the document; false or a rejection when not. */
  commitAllPending(): Promise<boolean>;
}

/** Runs the viewer's current apply routine; true when a new version was put in place. */
export type ApplyChangesRoutine = () => Promise<boolean>;

class Channel<A extends unknown[]> {
  private readonly callbacks = new Set<(...args: A) => void>();

  register(callback: (...args: A) => void): () => void {
    this.callbacks.add(callback);
    return () => {
      this.callbacks.delete(callback);
    };
  }

  trigger(...args: A): void {
    for (const callback of Array.from(this.callbacks)) {
      try {
        callback(...args);
      } catch (error) {
        console.error('Immediate callback error:', error);
      }
    }
  }
}

export class ViewerRegistry {
  private readonly slots: Slots = Object.fromEntries(BRIDGE_KEYS.map((key) => [key, null])) as Slots;
  private readonly listeners = new Set<() => void>();
  private version = 0;

  private readonly zoomChannel = new Channel<[number]>();
  private readonly scrollChannel = new Channel<[number, number]>();
  private readonly spreadChannel = new Channel<[SpreadModeName, boolean]>();
  private readonly panChannel = new Channel<[boolean]>();

  private applyRoutine: ApplyChangesRoutine | null = null;
  private history: ViewerHistoryBridge | null = null;
  private redactionTracker: ViewerRedactionTracker | null = null;
  private redactionsAppliedFlag = false;
  private redactionControl: ViewerRedactionControl | null = null;

  // --- bridges ---------------------------------------------------------------

  /** Overwrites the slot; null empties it. */
  readonly registerBridge = <K extends BridgeKey>(key: K, value: BridgeSlots[K] | null): void => {
    if (this.slots[key] === value) return;
    this.slots[key] = value as Slots[K];
    this.changed();
  };

  readonly getBridge = <K extends BridgeKey>(key: K): BridgeSlots[K] | null => this.slots[key];

  /**
   * For the viewer's own components that draw bridge state: told after any
   * slot changes. The registry is a plain record; nothing re-renders unless
   * it subscribes.
   */
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getVersion = (): number => this.version;

  private changed(): void {
    this.version += 1;
    for (const listener of Array.from(this.listeners)) listener();
  }

  // --- immediate-update channels ----------------------------------------------

  readonly registerImmediateZoomUpdate = (callback: ZoomCallback): (() => void) => this.zoomChannel.register(callback);
  readonly registerImmediateScrollUpdate = (callback: ScrollCallback): (() => void) => this.scrollChannel.register(callback);
  readonly registerImmediateSpreadUpdate = (callback: SpreadCallback): (() => void) => this.spreadChannel.register(callback);
  readonly registerImmediatePanUpdate = (callback: PanCallback): (() => void) => this.panChannel.register(callback);

  readonly triggerImmediateZoomUpdate = (zoomPercent: number): void => this.zoomChannel.trigger(zoomPercent);
  readonly triggerImmediateScrollUpdate = (currentPage: number, totalPages: number): void =>
    this.scrollChannel.trigger(currentPage, totalPages);
  /** The second argument defaults to true for any mode but "none". */
  readonly triggerImmediateSpreadUpdate = (spreadMode: SpreadModeName, isDualPage: boolean = spreadMode !== 'none'): void =>
    this.spreadChannel.trigger(spreadMode, isDualPage);
  readonly triggerImmediatePanUpdate = (isPanning: boolean): void => this.panChannel.trigger(isPanning);

  // --- apply changes ----------------------------------------------------------

  readonly setApplyChanges = (routine: ApplyChangesRoutine | null): void => {
    this.applyRoutine = routine;
  };

  /** Runs the registered routine; false when none is registered. */
  readonly applyChanges = async (): Promise<boolean> => (this.applyRoutine ? this.applyRoutine() : false);

  readonly hasApplyChanges = (): boolean => this.applyRoutine !== null;

  // --- edit layers (annotations, redaction) -------------------------------------

  readonly registerHistoryBridge = (bridge: ViewerHistoryBridge | null): void => {
    if (this.history === bridge) return;
    this.history = bridge;
    this.changed();
  };

  readonly getHistoryBridge = (): ViewerHistoryBridge | null => this.history;

  readonly registerRedactionTracker = (tracker: ViewerRedactionTracker | null): void => {
    if (this.redactionTracker === tracker) return;
    this.redactionTracker = tracker;
    this.changed();
  };

  readonly getRedactionTracker = (): ViewerRedactionTracker | null => this.redactionTracker;

  /** Set once redactions were committed into the shown document and not yet saved as a version. */
  readonly setRedactionsApplied = (applied: boolean): void => {
    if (this.redactionsAppliedFlag === applied) return;
    this.redactionsAppliedFlag = applied;
    this.changed();
  };

  readonly getRedactionsApplied = (): boolean => this.redactionsAppliedFlag;

  readonly registerRedactionControl = (control: ViewerRedactionControl | null): void => {
    if (this.redactionControl === control) return;
    this.redactionControl = control;
    this.changed();
  };

  readonly getRedactionControl = (): ViewerRedactionControl | null => this.redactionControl;
}
