// The right rail's registry: the buttons the shown view contributes, their
// actions (kept apart, by id) and the flag that disables every button. Plain
// TypeScript; the provider subscribes to it.

import type { ReactNode } from 'react';

export type RightRailSection = 'top' | 'middle' | 'bottom';

export const RIGHT_RAIL_SECTIONS: readonly RightRailSection[] = ['top', 'middle', 'bottom'];

export type RightRailAction = () => void;

/** What a button's own `render` receives. */
export interface RightRailRenderProps {
  id: string;
  disabled: boolean;
  allButtonsDisabled: boolean;
  action: RightRailAction | undefined;
  /** Runs the action unless the button is disabled. */
  triggerAction: () => void;
  active: boolean;
}

export interface RightRailButton {
  id: string;
  icon?: ReactNode;
  tooltip?: ReactNode;
  ariaLabel?: string;
  /** Default "top". */
  section?: RightRailSection;
  /** Default 0; equal orders are drawn in id order. */
  order?: number;
  disabled?: boolean;
  /** Default true. */
  visible?: boolean;
  /** Drawn pressed (filled). */
  active?: boolean;
  className?: string;
  /** Draws a control of its own in place of the icon button. */
  render?: (props: RightRailRenderProps) => ReactNode;
}

/** A button as a view registers it: its action may come along, and is kept apart. */
export interface RightRailButtonWithAction extends RightRailButton {
  onClick?: RightRailAction;
}

export interface RightRailState {
  /** Sorted by order, then id. */
  buttons: RightRailButton[];
  actions: Readonly<Record<string, RightRailAction>>;
  allButtonsDisabled: boolean;
}

export const emptyRightRail: RightRailState = { buttons: [], actions: {}, allButtonsDisabled: false };

function byOrderThenId(a: RightRailButton, b: RightRailButton): number {
  const order = (a.order ?? 0) - (b.order ?? 0);
  if (order !== 0) return order;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function sameFields(a: RightRailButton, b: RightRailButton): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof RightRailButton>;
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

/** Merges buttons in by id (a later registration's fields win); their actions go to the action table. */
export function registerButtons(state: RightRailState, incoming: readonly RightRailButtonWithAction[]): RightRailState {
  const byId = new Map(state.buttons.map((button) => [button.id, button]));
  let actions = state.actions;
  let changed = false;
  for (const { onClick, ...fields } of incoming) {
    const before = byId.get(fields.id);
    const merged = before ? { ...before, ...fields } : fields;
    if (!before || !sameFields(before, merged)) {
      byId.set(fields.id, merged);
      changed = true;
    }
    if (onClick && actions[fields.id] !== onClick) {
      actions = { ...actions, [fields.id]: onClick };
      changed = true;
    }
  }
  if (!changed) return state;
  return { ...state, buttons: [...byId.values()].sort(byOrderThenId), actions };
}

/** Removes the buttons and their actions. */
export function unregisterButtons(state: RightRailState, ids: readonly string[]): RightRailState {
  const gone = new Set(ids);
  if (!state.buttons.some((button) => gone.has(button.id)) && !ids.some((id) => id in state.actions)) return state;
  const actions = Object.fromEntries(Object.entries(state.actions).filter(([id]) => !gone.has(id)));
  return { ...state, buttons: state.buttons.filter((button) => !gone.has(button.id)), actions };
}

export function setAction(state: RightRailState, id: string, action: RightRailAction | null | undefined): RightRailState {
  if ((state.actions[id] ?? null) === (action ?? null)) return state;
  const actions = { ...state.actions };
  if (action) actions[id] = action;
  else delete actions[id];
  return { ...state, actions };
}

export function setAllRightRailButtonsDisabled(state: RightRailState, flag: boolean): RightRailState {
  return state.allButtonsDisabled === flag ? state : { ...state, allButtonsDisabled: flag };
}

export interface RailGroup {
  section: RightRailSection;
  buttons: RightRailButton[];
}

/** The visible, drawable buttons by section (top, middle, bottom), empty sections left out. */
export function railGroups(buttons: readonly RightRailButton[]): RailGroup[] {
  const drawable = buttons.filter((button) => button.visible !== false && (button.render !== undefined || button.icon !== undefined));
  return RIGHT_RAIL_SECTIONS.map((section) => ({
    section,
    buttons: drawable.filter((button) => (button.section ?? 'top') === section),
  })).filter((group) => group.buttons.length > 0);
}

/** A button is disabled by its own flag, by the rail-wide flag, or while the tool catalogue covers the workspace. */
export function isRailButtonDisabled(button: RightRailButton, allButtonsDisabled: boolean, fullscreenCatalogue: boolean): boolean {
  return button.disabled === true || allButtonsDisabled || fullscreenCatalogue;
}

/** A registry holding the state, for the provider and plain callers. */
export class RightRailRegistry {
  private state: RightRailState = emptyRightRail;
  private readonly listeners = new Set<() => void>();

  readonly getState = (): RightRailState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private apply(next: RightRailState): void {
    if (next === this.state) return;
    this.state = next;
    for (const listener of Array.from(this.listeners)) listener();
  }

  readonly registerButtons = (buttons: readonly RightRailButtonWithAction[]): void => this.apply(registerButtons(this.state, buttons));
  readonly unregisterButtons = (ids: readonly string[]): void => this.apply(unregisterButtons(this.state, ids));
  readonly setAction = (id: string, action: RightRailAction | null | undefined): void => this.apply(setAction(this.state, id, action));
  readonly setAllRightRailButtonsDisabled = (flag: boolean): void =>
    this.apply(setAllRightRailButtonsDisabled(this.state, flag));
  readonly clear = (): void => this.apply(emptyRightRail);
}
