import { describe, expect, it } from 'vitest';
import { expiryParts, validateInvite, validateSignup } from './api/accountRules.ts';
import {
  addressMessages,
  autoSsoAllowed,
  codeDigits,
  formShownAfter,
  isNarrowLayout,
  loginLayout,
  providerIds,
  providerInfo,
  readCounter,
  type AutoSsoInputs,
} from './api/loginRules.ts';
import { probeServer } from './api/serverProbe.ts';

describe('sign-in page decisions', () => {
  const ready: AutoSsoInputs = {
    ssoAutoLogin: true,
    loginDisabled: false,
    sessionLoading: false,
    hasSession: false,
    probeUp: true,
    errorPending: false,
    errorCount: 0,
    attemptCount: 0,
    signedOut: false,
    loginMethod: 'oauth2',
    providerCount: 1,
  };

  it.each<[string, Partial<AutoSsoInputs>, boolean]>([
    ['oauth2, one provider, auto on', {}, true],
    ['oauth2, two providers', { providerCount: 2 }, false],
    ['password allowed ("all")', { loginMethod: 'all' }, false],
    ['password allowed ("normal")', { loginMethod: 'normal' }, false],
    ['auto off', { ssoAutoLogin: false }, false],
    ['second attempt', { attemptCount: 1 }, true],
    ['third attempt', { attemptCount: 2 }, false],
    ['after one error', { errorCount: 1 }, false],
    ['an error on the page', { errorPending: true }, false],
    ['after signing out', { signedOut: true }, false],
    ['with a session', { hasSession: true }, false],
    ['while the session loads', { sessionLoading: true }, false],
    ['server not up', { probeUp: false }, false],
    ['sign-in disabled', { loginDisabled: true }, false],
  ])('automatic sign-on: %s', (_name, change, allowed) => {
    expect(autoSsoAllowed({ ...ready, ...change })).toBe(allowed);
  });

  it.each([
    ['"normal" without providers: the form at once, no email button', 'normal', 0, false, true, { showForm: true, showEmailButton: false, showDivider: false, ssoOnly: false, loneProvider: false }],
    ['"all" with providers: a divider and the email button until it is pressed', 'all', 2, false, false, { showForm: false, showEmailButton: true, showDivider: true, ssoOnly: false, loneProvider: false }],
    ['"oauth2" with two providers: buttons only', 'oauth2', 2, true, false, { showForm: false, showEmailButton: false, showDivider: false, ssoOnly: true, loneProvider: false }],
    ['"oauth2" with one provider: the lone provider', 'oauth2', 1, false, false, { ssoOnly: true, loneProvider: true, showForm: false }],
  ])('layout: %s', (_name, method, providers, shownBefore, shownAfter, layout) => {
    const shown = formShownAfter(shownBefore, providers, method);
    expect(shown).toBe(shownAfter);
    expect(loginLayout(method, providers, shown)).toMatchObject(layout);
  });

  it('providers: the keys of the list, in order, named by their last segment', () => {
    const ids = providerIds({ '/oauth2/authorization/azure': 'x', '/saml2/authenticate/corp-idp': 'y', 'oauth2/authorization/github': 'z' });
    expect(ids.map(providerInfo)).toEqual([
      { id: '/oauth2/authorization/azure', key: 'azure', label: 'Microsoft', icon: 'microsoft.svg' },
      { id: '/saml2/authenticate/corp-idp', key: 'corp-idp', label: 'Corp-idp', icon: 'oidc.svg' },
      { id: 'oauth2/authorization/github', key: 'github', label: 'GitHub', icon: 'github.svg' },
    ]);
    expect(providerIds(['a'])).toEqual([]);
    expect(providerIds(null)).toEqual([]);
  });

  it.each([
    [null, 0],
    ['', 0],
    ['abc', 0],
    ['Infinity', 0],
    ['2', 2],
  ])('stored counter %j counts as %i', (stored, value) => {
    expect(readCounter(stored)).toBe(value);
  });

  it.each([
    ['12a3b4c56789', '123456'],
    ['١٢٣', ''],
    [' 98 76 ', '9876'],
  ])('the code field keeps %j as %j', (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });

  it.each([
    [1280, 800, false],
    [900, 1000, true],
    [1000, 739, true],
    [1000, 740, false],
    [979, 800, true],
  ])('narrow at %i x %i: %s', (width, height, narrow) => {
    expect(isNarrowLayout(width, height)).toBe(narrow);
  });
});

describe('messages in the page address', () => {
  it.each([
    ['nothing', '', undefined, { email: null, expired: false, successKey: null, error: null }],
    ['pre-filled e-mail', '?email=a%40b.test', undefined, { email: 'a@b.test' }],
    ['password changed and expired: both boxes', '?messageType=passwordChanged&expired=true', undefined, { expired: true, successKey: 'login.passwordChangedSuccess', error: null }],
    ['an unknown message type', '?messageType=hello', undefined, { successKey: null }],
    ['the fixed list in its order', '?oauth_error=second&error_description=first', undefined, { error: { text: 'first' } }],
    ['an empty "error" is skipped by the list; the catch-all has no text', '?error=', undefined, { error: { ssoFailed: true } }],
    ['the catch-all takes any name with "error"', '?MyErrorDetail=Boom%20%3Cb%3E', undefined, { error: { text: 'Boom <b>' } }],
    ['the navigation state wins', '?error=from-url', 'from-state', { error: { text: 'from-state' } }],
    ['a state that is no text is ignored', '?error=from-url', { x: 1 }, { error: { text: 'from-url' } }],
  ])('%s', (_name, search, state, expected) => {
    expect(addressMessages(search, state)).toMatchObject(expected);
  });
});

describe('sign-up and invitation checks', () => {
  it.each([
    ['all empty', { email: '', password: '', confirmPassword: '' }, { email: 'signup.emailRequired', password: 'signup.passwordRequired', confirmPassword: 'signup.confirmPasswordRequired' }],
    ['five characters: too short, confirmation still checked', { email: 'a@b.c', password: '12345', confirmPassword: '1234' }, { password: 'signup.passwordTooShort', confirmPassword: 'signup.passwordsDoNotMatch' }],
    ['a dot after the at sign passes', { email: 'a@b.c', password: '123456', confirmPassword: '123456' }, {}],
    ['no dot after the at sign', { email: 'a.b@c', password: '123456', confirmPassword: '123456' }, { email: 'signup.invalidEmail' }],
    ['a blank in the address', { email: 'a b@c.d', password: '123456', confirmPassword: '123456' }, { email: 'signup.invalidEmail' }],
  ])('sign-up: %s', (_name, fields, errors) => {
    expect(validateSignup(fields)).toEqual(errors);
  });

  it.each([
    ['e-mail required and blank', true, ' ', 'x', 'x', 'invite.emailRequired'],
    ['e-mail without an at sign', true, 'bob', 'x', 'x', 'invite.invalidEmail'],
    ['no password', false, '', '', '', 'invite.passwordRequired'],
    ['mismatch', false, '', 'a', 'b', 'invite.passwordMismatch'],
    ['one character is enough', false, '', 'a', 'a', null],
    ['fixed address: the e-mail is not checked', false, '', 'pw', 'pw', null],
  ])('invitation: %s', (_name, required, email, password, confirm, key) => {
    expect(validateInvite(required, email, password, confirm)).toBe(key);
  });

  it('the expiry in the locale formats, nothing for no date', () => {
    const when = '2031-03-04T17:05:00Z';
    const parts = expiryParts(when, 'en-GB')!;
    expect(parts.date).toBe(new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium' }).format(new Date(when)));
    expect(parts.time).toBe(new Intl.DateTimeFormat('en-GB', { timeStyle: 'short' }).format(new Date(when)));
    expect(expiryParts('soon', 'en-GB')).toBeNull();
    expect(expiryParts(null, 'en-GB')).toBeNull();
  });
});

describe('server probe', () => {
  const html = () => new Response('<!doctype html><html></html>', { status: 200, headers: { 'Content-Type': 'text/html' } });
  const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
  type Answer = Response | 'no answer';
  const probeWith = (status: Answer, login: Answer) =>
    probeServer(async (url) => {
      const answer = url.endsWith('/api/v1/info/status') ? status : login;
      if (answer === 'no answer') throw new TypeError('Failed to fetch');
      return answer;
    });

  it.each<[string, () => Answer, () => Answer, { status: string; loginDisabled: boolean }]>([
    ['status UP', () => json({ status: 'UP' }), () => 'no answer', { status: 'up', loginDisabled: false }],
    ['the app origin answers the entry page for both: OK without JSON is up', html, html, { status: 'up', loginDisabled: false }],
    ['login data says sign-in is off', () => json({ status: 'DOWN' }), () => json({ enableLogin: false }), { status: 'up', loginDisabled: true }],
    ['no login data route', () => json({}, 404), () => json({}, 404), { status: 'up', loginDisabled: true }],
    ['login data 503', () => json({ status: 'UP?' }), () => json({}, 503), { status: 'starting', loginDisabled: false }],
    ['status 500, login data silent', () => json({}, 500), () => 'no answer', { status: 'down', loginDisabled: false }],
    ['status 503, login data silent', () => json({}, 503), () => 'no answer', { status: 'starting', loginDisabled: false }],
    ['nothing answers', () => 'no answer', () => 'no answer', { status: 'down', loginDisabled: false }],
    ['login data 500', () => html(), () => json({}, 500), { status: 'down', loginDisabled: false }],
  ])('%s', async (_name, status, login, outcome) => {
    expect(await probeWith(status(), login())).toEqual(outcome);
  });
});
