import { describe, expect, it } from 'vitest';
import {
  DEFAULT_RUNTIME_STATE,
  bypassRequested,
  decideOnboarding,
  flowSteps,
  mfaRequiredBy,
  moveFlow,
  shouldSelfReportAdmin,
  type DecisionInput,
  type FlowPosition,
  type RuntimeState,
} from './api/flow.ts';

const signedIn = { enableLogin: true, isAdmin: false, enableAnalytics: false };
const base: DecisionInput = {
  pathname: '/',
  bypass: false,
  config: signedIn,
  configLoading: false,
  hasJwt: true,
  selfReportedAdmin: false,
  runtime: DEFAULT_RUNTIME_STATE,
  position: { index: 0, completed: false },
  tourOpen: false,
  analyticsAnswered: false,
};
const runtime = (patch: Partial<RuntimeState>): RuntimeState => ({ ...DEFAULT_RUNTIME_STATE, ...patch });

describe('onboarding flow', () => {
  it.each([
    ['non-admin', runtime({}), false, ['welcome', 'tour-overview']],
    ['admin never sees the tour overview', runtime({}), true, ['welcome']],
    ['admin tour type', runtime({ tourType: 'admin' }), false, ['welcome']],
    ['password and MFA pending', runtime({ requiresPasswordChange: true, requiresMfaSetup: true }), false, ['first-login', 'welcome', 'tour-overview', 'mfa-setup']],
  ] as const)('%s', (_name, state, admin, steps) => {
    expect(flowSteps(state, admin)).toEqual(steps);
  });

  it('moves, completes at the end and stays completed', () => {
    let p: FlowPosition = { index: -1, completed: false };
    p = moveFlow(p, { type: 'sync', ready: false, stepCount: 2 });
    expect(p.index).toBe(-1);
    p = moveFlow(p, { type: 'sync', ready: true, stepCount: 2 });
    expect(p.index).toBe(0);
    p = moveFlow(p, { type: 'prev' });
    expect(p.index).toBe(0);
    p = moveFlow(p, { type: 'complete', stepCount: 2 });
    expect(p).toEqual({ index: 1, completed: false });
    p = moveFlow(p, { type: 'complete', stepCount: 2 });
    expect(p).toEqual({ index: 2, completed: true });
    // The flow grows (say an MFA requirement arrives): a completed flow stays past its end.
    expect(moveFlow(p, { type: 'sync', ready: true, stepCount: 3 })).toEqual({ index: 3, completed: true });
    expect(moveFlow({ index: 1, completed: false }, { type: 'skip', stepCount: 3 })).toEqual({ index: 3, completed: true });
    // Completed from an earlier start: ends at once.
    expect(moveFlow({ index: -1, completed: true }, { type: 'sync', ready: true, stepCount: 2 }).index).toBe(2);
  });

  it('MFA completed while the flow stands on welcome moves to the next step', () => {
    const before = flowSteps(runtime({ requiresMfaSetup: true }), false);
    expect(before[0]).toBe('welcome');
    const after = flowSteps(runtime({ requiresMfaSetup: false }), false);
    const p = moveFlow({ index: 0, completed: false }, { type: 'complete', stepCount: after.length });
    expect(after[p.index]).toBe('tour-overview');
  });

  const admin = { enableLogin: true, isAdmin: true };
  it.each<[string, Partial<DecisionInput>, string]>([
    ['welcome slide', {}, 'slide:welcome:0/2'],
    ['tour overview after welcome', { position: { index: 1, completed: false } }, 'slide:tour-overview:1/2'],
    ['admin: one slide', { config: { ...admin, enableAnalytics: true } }, 'slide:welcome:0/1'],
    ['sign-in page', { pathname: '/login' }, 'nothing'],
    ['invitation page', { pathname: '/invite/abc' }, 'nothing'],
    ['callback page, even with forced slides', { pathname: '/auth/callback', runtime: runtime({ requiresPasswordChange: true }) }, 'nothing'],
    ['bypass', { bypass: true, runtime: runtime({ requiresMfaSetup: true }) }, 'nothing'],
    ['login on, no token', { hasJwt: false }, 'nothing'],
    ['configuration loading', { configLoading: true }, 'nothing'],
    ['configuration without admin flag yet', { config: { enableLogin: true } }, 'nothing'],
    ['completed', { position: { index: 2, completed: true } }, 'nothing'],
    ['completed, tour open', { position: { index: 2, completed: true }, tourOpen: true }, 'tour'],
    ['tour open hides the slide', { tourOpen: true }, 'tour'],
    ['analytics unset, admin', { config: { ...admin, enableAnalytics: null } }, 'analytics'],
    ['analytics absent, admin, before password', { config: admin, runtime: runtime({ requiresPasswordChange: true }) }, 'analytics'],
    ['analytics answered in this page', { config: admin, analyticsAnswered: true }, 'slide:welcome:0/1'],
    ['analytics unset, not admin', { config: { ...signedIn, enableAnalytics: null } }, 'slide:welcome:0/2'],
    ['analytics: login off, self-reported admin', { config: { enableLogin: false }, selfReportedAdmin: true }, 'analytics'],
    ['login off, flag not set: not admin', { config: { enableLogin: false, enableAnalytics: false } }, 'slide:welcome:0/2'],
    ['password before MFA', { runtime: runtime({ requiresPasswordChange: true, requiresMfaSetup: true }) }, 'first-login'],
    ['MFA forced even when completed', { runtime: runtime({ requiresMfaSetup: true }), position: { index: 3, completed: true } }, 'mfa-setup'],
  ])('%s', (_name, patch, expected) => {
    const { view } = decideOnboarding({ ...base, ...patch });
    const shown = view.kind === 'slide' ? `slide:${view.step}:${view.dotIndex}/${view.dotCount}` : view.kind;
    expect(shown).toBe(expected);
  });

  it('reads the bypass parameter, the MFA setting and the self-reported flag', () => {
    expect([bypassRequested('?bypassOnboarding=TRUE'), bypassRequested('?bypassOnboarding=1'), bypassRequested('')]).toEqual([true, false, false]);
    expect(['{"mfaRequired":"TRUE"}', '{"mfaRequired":true}', '{"mfaRequired":"false"}', 'not json', null].map(mfaRequiredBy)).toEqual([
      true,
      false,
      false,
      false,
      false,
    ]);
    expect(shouldSelfReportAdmin({ isNewServer: true, enableLogin: false }, false)).toBe(true);
    expect(shouldSelfReportAdmin({ isNewServer: true, enableLogin: true }, false)).toBe(false);
    expect(shouldSelfReportAdmin({ isNewServer: true, enableLogin: false }, true)).toBe(false);
  });
});
