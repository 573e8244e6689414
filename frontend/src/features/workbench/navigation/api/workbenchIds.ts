// The workbench's views: the three built-in ones and the custom views tools register.

export type BaseWorkbench = 'viewer' | 'pageEditor' | 'fileEditor';
export type CustomWorkbench = `custom:${string}`;
export type WorkbenchId = BaseWorkbench | CustomWorkbench;

export const DEFAULT_WORKBENCH: WorkbenchId = 'viewer';

const BASE_WORKBENCHES: readonly string[] = ['viewer', 'pageEditor', 'fileEditor'];

export function isCustomWorkbench(value: unknown): value is CustomWorkbench {
  return typeof value === 'string' && value.startsWith('custom:');
}

/** One of the three built-in views, or a text starting with "custom:". */
export function isValidWorkbench(value: unknown): value is WorkbenchId {
  return typeof value === 'string' && (BASE_WORKBENCHES.includes(value) || isCustomWorkbench(value));
}
