// The onboarding flow as plain data: which slides are in it, where it stands,
// and what the onboarding component shows. Everything here is a pure
// function of its input; the component keeps the state and feeds it in.

export type TourType = 'admin' | 'tools' | 'whatsnew';

export interface RuntimeState {
  tourType: TourType;
  requiresPasswordChange: boolean;
  firstLoginUsername: string;
  usingDefaultCredentials: boolean;
  requiresMfaSetup: boolean;
}

export const DEFAULT_RUNTIME_STATE: RuntimeState = {
  tourType: 'whatsnew',
  requiresPasswordChange: false,
  firstLoginUsername: '',
  usingDefaultCredentials: false,
  requiresMfaSetup: false,
};

export type StepId = 'first-login' | 'welcome' | 'tour-overview' | 'mfa-setup';

/** The part of the app configuration onboarding reads. */
export interface OnboardingConfig {
  enableLogin?: unknown;
  isAdmin?: unknown;
  enableAnalytics?: unknown;
  isNewServer?: unknown;
}

export function readTourType(value: string | null | undefined): TourType {
  return value === 'admin' || value === 'tools' ? value : 'whatsnew';
}

export function loginEnabled(config: OnboardingConfig | null): boolean {
  return config?.enableLogin !== false;
}

export function isEffectiveAdmin(config: OnboardingConfig | null, selfReportedAdmin: boolean): boolean {
  if (config?.isAdmin === true) return true;
  return !loginEnabled(config) && selfReportedAdmin;
}

/** Whether the self-reported administrator flag is to be set on its own. */
export function shouldSelfReportAdmin(config: OnboardingConfig | null, selfReportedAdmin: boolean): boolean {
  return !!config && config.isNewServer === true && !loginEnabled(config) && !selfReportedAdmin;
}

/** The steps of the flow, in order, whose conditions hold. */
export function flowSteps(runtime: RuntimeState, effectiveAdmin: boolean): StepId[] {
  const steps: StepId[] = [];
  if (runtime.requiresPasswordChange) steps.push('first-login');
  steps.push('welcome');
  if (!effectiveAdmin && runtime.tourType !== 'admin') steps.push('tour-overview');
  if (runtime.requiresMfaSetup) steps.push('mfa-setup');
  return steps;
}

/** Whether the flow may start: the configuration has loaded and tells enough about the user. */
export function isFlowReady(config: OnboardingConfig | null, configLoading: boolean): boolean {
  if (!config || configLoading) return false;
  return config.enableLogin === false || config.enableLogin === undefined || 'isAdmin' in config;
}

export const AUTH_PATH_PREFIXES = ['/login', '/signup', '/auth', '/invite'] as const;

export function isAuthPath(pathname: string): boolean {
  return AUTH_PATH_PREFIXES.some((prefix) => pathname.startsWith(prefix));
}

/** "true" in any letter case in the query parameter `bypassOnboarding`. */
export function bypassRequested(search: string): boolean {
  return new URLSearchParams(search).get('bypassOnboarding')?.toLowerCase() === 'true';
}

/** Whether a `settings` text of the account data asks for MFA to be set up; text that does not parse counts as no. */
export function mfaRequiredBy(settings: unknown): boolean {
  if (typeof settings !== 'string') return false;
  try {
    const parsed: unknown = JSON.parse(settings);
    if (!parsed || typeof parsed !== 'object') return false;
    const value = (parsed as Record<string, unknown>).mfaRequired;
    return typeof value === 'string' && value.toLowerCase() === 'true';
  } catch {
    return false;
  }
}

// --- position in the flow ---------------------------------------------------

export interface FlowPosition {
  /** -1 until the flow is ready. */
  index: number;
  completed: boolean;
}

export type FlowAction =
  | { type: 'sync'; ready: boolean; stepCount: number }
  | { type: 'next'; stepCount: number }
  | { type: 'prev' }
  | { type: 'skip'; stepCount: number }
  | { type: 'complete'; stepCount: number }
  | { type: 'mark-completed'; stepCount: number };

/** Moves the flow; `sync` runs whenever readiness or the flow changes. */
export function moveFlow(position: FlowPosition, action: FlowAction): FlowPosition {
  switch (action.type) {
    case 'sync': {
      if (!action.ready) return position;
      if (action.stepCount === 0) return position.index === 0 ? position : { ...position, index: 0 };
      if (position.completed) return position.index === action.stepCount ? position : { ...position, index: action.stepCount };
      return position.index < 0 ? { ...position, index: 0 } : position;
    }
    case 'next':
      return { ...position, index: Math.min(position.index + 1, action.stepCount) };
    case 'prev':
      return { ...position, index: Math.max(position.index - 1, 0) };
    case 'skip':
    case 'mark-completed':
      return { index: action.stepCount, completed: true };
    case 'complete': {
      const index = position.index + 1;
      return index >= action.stepCount ? { index: action.stepCount, completed: true } : { ...position, index };
    }
  }
}

// --- what shows ---------------------------------------------------------------

export interface DecisionInput {
  pathname: string;
  bypass: boolean;
  config: OnboardingConfig | null;
  configLoading: boolean;
  hasJwt: boolean;
  selfReportedAdmin: boolean;
  runtime: RuntimeState;
  position: FlowPosition;
  tourOpen: boolean;
  analyticsAnswered: boolean;
}

export type OnboardingView =
  | { kind: 'nothing' }
  | { kind: 'analytics' }
  | { kind: 'first-login' }
  | { kind: 'mfa-setup' }
  | { kind: 'tour' }
  | { kind: 'slide'; step: StepId; dotCount: number; dotIndex: number };

export interface Decision {
  steps: StepId[];
  effectiveAdmin: boolean;
  ready: boolean;
  suppressed: boolean;
  complete: boolean;
  active: boolean;
  view: OnboardingView;
}

export function decideOnboarding(input: DecisionInput): Decision {
  const { config, runtime, position } = input;
  const effectiveAdmin = isEffectiveAdmin(config, input.selfReportedAdmin);
  const steps = flowSteps(runtime, effectiveAdmin);
  const ready = isFlowReady(config, input.configLoading);
  const authPath = isAuthPath(input.pathname);
  const suppressed =
    input.bypass || authPath || input.configLoading || (config?.enableLogin === true && !input.hasJwt);
  const complete = steps.length === 0 || position.completed || (steps.length > 0 && position.index >= steps.length);
  const current = position.index >= 0 ? steps[position.index] : undefined;
  const active = !suppressed && !complete && current !== undefined;
  const flowLoading = !ready || position.index < 0;

  const decide = (): OnboardingView => {
    if (input.bypass || authPath) return { kind: 'nothing' };
    const analyticsUnset = config !== null && (config.enableAnalytics === undefined || config.enableAnalytics === null);
    if (!flowLoading && analyticsUnset && effectiveAdmin && !input.analyticsAnswered) return { kind: 'analytics' };
    if (runtime.requiresPasswordChange) return { kind: 'first-login' };
    if (runtime.requiresMfaSetup) return { kind: 'mfa-setup' };
    if (flowLoading || !active || current === undefined || input.tourOpen) return input.tourOpen ? { kind: 'tour' } : { kind: 'nothing' };
    return { kind: 'slide', step: current, dotCount: steps.length, dotIndex: position.index };
  };

  return { steps, effectiveAdmin, ready, suppressed, complete, active, view: decide() };
}
