// Where onboarding keeps its marks: completion and the one-time migration in
// local storage, the bypass and the tour's session keys in session storage.
// A storage that refuses (private mode, quota) reads as empty.

import { readTourType, type TourType } from './flow.ts';

export const COMPLETED_KEY = 'onboarding::completed';
export const MIGRATED_KEY = 'onboarding::migrated';
export const PREFERENCES_KEY = 'quorvanepdf_preferences';
export const BYPASS_KEY = 'onboarding::bypass-all';
export const TOUR_TYPE_KEY = 'onboarding::session::tour-type';
export const SESSION_KEYS = [TOUR_TYPE_KEY, 'onboarding::session::tour-requested', 'onboarding::session::selected-role'] as const;
export const SELF_REPORTED_ADMIN_KEY = 'quorvane-self-reported-admin';
export const JWT_SESSION_KEY = 'quorvane_jwt';

function read(store: () => Storage, key: string): string | null {
  try {
    return store().getItem(key);
  } catch {
    return null;
  }
}

function write(store: () => Storage, key: string, value: string | null): void {
  try {
    if (value === null) store().removeItem(key);
    else store().setItem(key, value);
  } catch {
    // Nothing to keep it in.
  }
}

const local = () => window.localStorage;
const session = () => window.sessionStorage;

export const isOnboardingCompleted = () => read(local, COMPLETED_KEY) === 'true';
export const markOnboardingCompleted = () => write(local, COMPLETED_KEY, 'true');

/** Carries completion over from the preferences record of earlier versions, once. */
export function migrateOnboarding(): void {
  try {
    if (read(local, MIGRATED_KEY) === 'true') return;
    const raw = read(local, PREFERENCES_KEY);
    if (raw) {
      const parsed: unknown = JSON.parse(raw);
      if (parsed && typeof parsed === 'object') {
        const record = parsed as Record<string, unknown>;
        if (record.hasCompletedOnboarding === true || record.hasSeenIntroOnboarding === true) markOnboardingCompleted();
      }
    }
  } catch {
    // A damaged record changes nothing.
  }
  write(local, MIGRATED_KEY, 'true');
}

export const isBypassed = () => read(session, BYPASS_KEY) === 'true';
export const setBypassed = () => write(session, BYPASS_KEY, 'true');

export const readSessionTourType = (): TourType => readTourType(read(session, TOUR_TYPE_KEY));
export const writeSessionTourType = (type: TourType) => write(session, TOUR_TYPE_KEY, type);
export function clearSessionKeys(): void {
  for (const key of SESSION_KEYS) write(session, key, null);
}

export const hasSessionJwt = () => !!read(session, JWT_SESSION_KEY)?.trim();

export const readSelfReportedAdmin = () => read(local, SELF_REPORTED_ADMIN_KEY) === 'true';
export const setSelfReportedAdmin = () => write(local, SELF_REPORTED_ADMIN_KEY, 'true');
