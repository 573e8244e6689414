// Custom workbench views that tools register ("custom:<name>"), each with the
// data it shows. A view is shown only while it is registered and has data.

import type { ComponentType, ReactNode } from 'react';
import type { CustomWorkbench } from './workbenchIds.ts';

export interface CustomWorkbenchView<Data = unknown> {
  /** The registration's own id, e.g. "compareWorkbenchView". */
  id: string;
  /** The view's workbench id, e.g. "custom:compareWorkbenchView". */
  workbenchId: CustomWorkbench;
  label: string;
  icon?: ReactNode;
  component: ComponentType<{ data: Data }>;
}

export interface CustomViewEntry {
  view: CustomWorkbenchView;
  data: unknown;
}

export class CustomViewRegistry {
  private entries: readonly CustomViewEntry[] = [];
  private readonly listeners = new Set<() => void>();

  readonly getViews = (): readonly CustomViewEntry[] => this.entries;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(entries: readonly CustomViewEntry[]): void {
    this.entries = entries;
    for (const listener of Array.from(this.listeners)) listener();
  }

  readonly registerCustomWorkbenchView = <Data>(view: CustomWorkbenchView<Data>): void => {
    const existing = this.entries.find((entry) => entry.view.id === view.id);
    const entry = { view: view as CustomWorkbenchView, data: existing?.data ?? null };
    this.set([...this.entries.filter((other) => other.view.id !== view.id), entry]);
  };

  readonly unregisterCustomWorkbenchView = (id: string): void => {
    if (this.entries.some((entry) => entry.view.id === id)) this.set(this.entries.filter((entry) => entry.view.id !== id));
  };

  /** Publishes the data a registered view shows; null or undefined hides it. */
  readonly setCustomWorkbenchViewData = (id: string, data: unknown): void => {
    if (!this.entries.some((entry) => entry.view.id === id)) return;
    this.set(this.entries.map((entry) => (entry.view.id === id ? { ...entry, data: data ?? null } : entry)));
  };

  /** The registered view of a workbench id that has data, if any. */
  readonly viewWithData = (workbenchId: string): CustomViewEntry | undefined =>
    this.entries.find((entry) => entry.view.workbenchId === workbenchId && entry.data !== null);
}
