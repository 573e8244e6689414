// Which tools can be used, and how a tool's button shows it.

import type { EndpointStatus } from '../../runner/index.ts';
import { isOpenable, type ToolRegistryEntry } from './registry.ts';

export type UnavailableReason = 'backendNotReady' | 'missingDependency' | 'disabledByAdmin' | 'unknown';

export interface ToolAvailabilityInfo {
  available: boolean;
  reason: UnavailableReason | null;
}

export type ToolAvailability = Record<string, ToolAvailabilityInfo>;

/** Tools that run as hosted tasks and so do not wait for the local server. */
export const HOSTED_TOOL_IDS = new Set(['convert', 'ocr']);

export interface AvailabilityInput {
  /** The endpoint statuses; null while the table is loading. */
  endpoints: Record<string, EndpointStatus> | null;
  serverHealthy: boolean;
}

export function toolAvailabilityOf(tool: Pick<ToolRegistryEntry, 'id' | 'endpoints'>, input: AvailabilityInput): ToolAvailabilityInfo {
  if (tool.endpoints.length === 0) return { available: true, reason: null };
  if (!input.serverHealthy && !HOSTED_TOOL_IDS.has(tool.id)) return { available: false, reason: 'backendNotReady' };
  if (input.endpoints === null) return { available: true, reason: null };
  const statuses = tool.endpoints.map((name) => input.endpoints![name] ?? { enabled: true, reason: null });
  if (statuses.some((status) => status.enabled)) return { available: true, reason: null };
  const reasons = statuses.map((status) => status.reason ?? 'CONFIG');
  if (reasons.includes('DEPENDENCY')) return { available: false, reason: 'missingDependency' };
  if (reasons.includes('CONFIG')) return { available: false, reason: 'disabledByAdmin' };
  return { available: false, reason: 'unknown' };
}

export function computeToolAvailability(tools: Pick<ToolRegistryEntry, 'id' | 'endpoints'>[], input: AvailabilityInput): ToolAvailability {
  return Object.fromEntries(tools.map((tool) => [tool.id, toolAvailabilityOf(tool, input)]));
}

/** The union of every tool's endpoint names. */
export function endpointNamesOf(tools: Pick<ToolRegistryEntry, 'endpoints'>[]): string[] {
  return Array.from(new Set(tools.flatMap((tool) => tool.endpoints)));
}

export type DisabledState = 'comingSoon' | 'backendNotReady' | 'missingDependency' | 'disabledByAdmin' | 'unknownUnavailable' | null;

export function disabledStateOf(tool: Pick<ToolRegistryEntry, 'id' | 'hasScreen' | 'link'>, availability: ToolAvailabilityInfo | undefined): DisabledState {
  if (!isOpenable(tool)) return 'comingSoon';
  if (availability && !availability.available) {
    switch (availability.reason) {
      case 'backendNotReady':
      case 'missingDependency':
      case 'disabledByAdmin':
        return availability.reason;
      default:
        return 'unknownUnavailable';
    }
  }
  return null;
}

/** The key of the bold prefix of a disabled button's tooltip. */
export const DISABLED_PREFIX_KEYS: Record<Exclude<DisabledState, null>, string> = {
  backendNotReady: 'toolPanel.fullscreen.backendNotReady',
  missingDependency: 'toolPanel.fullscreen.unavailableDependency',
  disabledByAdmin: 'toolPanel.fullscreen.unavailable',
  unknownUnavailable: 'toolPanel.fullscreen.unavailable',
  comingSoon: 'toolPanel.fullscreen.comingSoon',
};

/**
 * The tools to show: all of them, unless unavailable ones are hidden; then a
 * tool that is unavailable (for another reason than the server starting) or
 * cannot be opened is left out.
 */
export function displayableTools<T extends Pick<ToolRegistryEntry, 'id' | 'hasScreen' | 'link'>>(
  tools: T[],
  availability: ToolAvailability,
  hideUnavailable: boolean,
): T[] {
  if (!hideUnavailable) return tools;
  return tools.filter((tool) => {
    const info = availability[tool.id];
    if (info?.reason === 'backendNotReady') return true;
    return (info?.available ?? true) && isOpenable(tool);
  });
}
