// The tracking pixel of page paths: an image request to the pixel service,
// sent only once the server allows the service and the user has accepted it.

import { PIXEL_SERVICE, ANALYTICS_CATEGORY, pixelDecision, pixelPath, pixelUrl, type PixelState } from './consentRules.ts';
import { pixelSettings } from './settings.ts';

export type AcceptanceChecker = (service: string, category: string) => boolean;

const state: PixelState & { checker: AcceptanceChecker | null } = {
  configured: false,
  enabled: false,
  checker: null,
  lastPath: null,
  lastSentAt: 0,
};

/** `enabled` is the server's `enableScarf` as given; `checker` reads the stored consent. */
export function setScarfConfig(enabled: boolean, checker: AcceptanceChecker | null): void {
  state.configured = true;
  state.enabled = enabled === true;
  state.checker = checker;
}

/** Reports a page path (query and fragment are never sent). */
export function firePixel(path: string): void {
  const reported = pixelPath(path);
  const checker = state.checker;
  let accepted = false;
  try {
    accepted = checker !== null && checker(PIXEL_SERVICE, ANALYTICS_CATEGORY);
  } catch {
    accepted = false;
  }
  const now = Date.now();
  const decision = pixelDecision(state, reported, accepted, now);
  if (decision === 'notConfigured') {
    console.warn('[pixel] Not configured yet; path not reported');
    return;
  }
  if (decision !== 'send') return;
  const { id, address } = pixelSettings();
  const url = pixelUrl(address, id, reported);
  if (url === null) return;
  state.lastPath = reported;
  state.lastSentAt = now;
  const image = new Image();
  // The page's own address (query, fragment, invitation token) stays home: the
  // service learns the origin from the referrer and the path from the query.
  image.referrerPolicy = 'strict-origin-when-cross-origin';
  image.src = url;
}

/** Back to the state at start (tests). */
export function resetPixelForTests(): void {
  Object.assign(state, { configured: false, enabled: false, checker: null, lastPath: null, lastSentAt: 0 });
}
