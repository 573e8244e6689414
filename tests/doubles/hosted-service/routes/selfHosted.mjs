// A self-hosted document server as far as sign-in goes: its application
// configuration and sign-in page data, password sign-in over a user table
// with real one-time codes, token refresh, both logouts, the signed-in user,
// registration, invitations and the browser sign-on that comes back as a
// "tevkpdf:" link. Tokens are unsigned JWTs of a scriptable lifetime; a
// request carrying an unknown, revoked or expired bearer gets 401.

import { randomBytes } from 'node:crypto';
import { parseMultipart } from './multipart.mjs';
import { randomBase32Secret, totpMatches, unsignedJwt } from './tokens.mjs';

export const FACTORY_USER = { username: 'admin', password: 'mossgate' };
export const DEEP_LINK_BASE = 'tevkpdf://auth/callback';

// Routes that do not look at a bearer: reaching them must work whatever the
// page still holds.
const OPEN_ROUTES = new Set([
  'POST /api/v1/auth/login',
  'POST /api/v1/auth/refresh',
  'POST /api/v1/auth/logout',
  'POST /logout',
  'POST /api/v1/user/register',
  'GET /api/v1/proprietary/ui-data/login',
  'GET /api/v1/config/app-config',
  'GET /api/v1/info/status',
  'GET /api/v1/mobile-scanner/validate-session/:sessionId',
  'POST /api/v1/mobile-scanner/upload/:sessionId',
]);

export function selfHostedState() {
  const state = {
    users: new Map(),
    /** token → {username, exp (seconds), revoked} */
    tokens: new Map(),
    /** token → {email, emailRequired, expiresAt, used} */
    invitations: new Map(),
    settings: {
      tokenLifetimeSeconds: 3600,
      appConfig: {},
      loginData: {},
      meShape: 'wrapped',
      registrationEnabled: true,
      sso: { username: null, error: null },
    },
    /** Scanner sessions: id → {expired, uploads: [{filename, type, size, width, height}]} */
    scannerSessions: new Map(),
  };
  addUser(state, { ...FACTORY_USER, role: 'ADMIN' });
  return state;
}

export function addUser(
  state,
  { username, password, email = null, role = 'USER', mfaSecret = null, changeCredsFlag = false, mfaRequired = false },
) {
  if (typeof username !== 'string' || !username || typeof password !== 'string') throw new Error('username and password are required');
  const user = {
    username,
    password,
    email: email ?? (username.includes('@') ? username : null),
    role,
    mfaSecret,
    changeCredsFlag: changeCredsFlag === true,
    mfaRequired: mfaRequired === true,
    pendingMfaSecret: null,
  };
  state.users.set(username, user);
  return publicUser(user);
}

function publicUser(user) {
  return { id: user.username, username: user.username, email: user.email, role: user.role, mfaEnabled: !!user.mfaSecret };
}

const nowSeconds = () => Math.floor(Date.now() / 1000);

export function issueToken(state, username) {
  const token = unsignedJwt(username, state.settings.tokenLifetimeSeconds);
  state.tokens.set(token, { username, exp: nowSeconds() + state.settings.tokenLifetimeSeconds, revoked: false });
  return token;
}

/** Makes an invitation; answers its token. */
export function invite(state, { email = null, emailRequired = email === null, expiresInSeconds = 7 * 24 * 3600 } = {}) {
  const token = randomBytes(12).toString('base64url');
  state.invitations.set(token, {
    email,
    emailRequired,
    expiresAt: new Date(Date.now() + expiresInSeconds * 1000).toISOString(),
    used: false,
  });
  return token;
}

/** Opens a scanner session (a phone uploads pictures to it); answers its id. */
export function scannerSession(state, { id = randomBytes(9).toString('base64url'), expired = false } = {}) {
  state.scannerSessions.set(id, { expired: expired === true, uploads: [] });
  return id;
}

/** A JPEG's size from its first start-of-frame segment, or null when the bytes are no JPEG. */
export function jpegSize(bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8 || bytes[2] !== 0xff) return null;
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    const length = bytes.readUInt16BE(at + 2);
    // Start-of-frame markers (baseline, progressive, …), not DHT, JPG or DAC.
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  return null;
}

function bearer(request) {
  const header = request.headers.authorization ?? '';
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match ? match[1] : null;
}

/** The session of the request's bearer: {token, entry, user}, `expired` when it lapsed, or null when there is none or it is unknown. */
function sessionOf(state, request, { allowExpired = false } = {}) {
  const token = bearer(request);
  if (!token) return null;
  const entry = state.tokens.get(token);
  if (!entry || entry.revoked) return { invalid: true };
  if (!allowExpired && entry.exp <= nowSeconds()) return { invalid: true };
  const user = state.users.get(entry.username);
  if (!user) return { invalid: true };
  return { token, entry, user };
}

const unauthorized = { status: 401, body: { error: 'unauthorized', message: 'Authentication required' } };

function sessionAnswer(state, user) {
  return {
    body: {
      session: { access_token: issueToken(state, user.username), expires_in: state.settings.tokenLifetimeSeconds },
      user: publicUser(user),
    },
  };
}

function invitationOf(state, token) {
  const invitation = state.invitations.get(token);
  if (!invitation || invitation.used) return { error: { status: 404, body: { error: 'Invalid or expired invitation' } } };
  if (Date.parse(invitation.expiresAt) <= Date.now()) return { error: { status: 410, body: { error: 'This invitation has expired' } } };
  return { invitation };
}

export function selfHostedRoutes(state) {
  return {
    'GET /api/v1/info/status': () => ({ body: { status: 'UP' } }),
    'GET /api/v1/config/app-config': (request) => {
      const session = sessionOf(state, request);
      return {
        body: {
          appName: 'TevkPDF',
          enableLogin: true,
          dependenciesReady: true,
          isAdmin: session?.user?.role === 'ADMIN',
          enableAnalytics: null,
          ...state.settings.appConfig,
        },
      };
    },
    'GET /api/v1/proprietary/ui-data/login': () => ({
      body: {
        enableLogin: true,
        loginMethod: 'all',
        ssoAutoLogin: false,
        firstTimeSetup: false,
        showDefaultCredentials: false,
        providerList: {},
        ...state.settings.loginData,
      },
    }),
    'GET /api/v1/proprietary/ui-data/account': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      const { user } = session;
      return {
        body: {
          username: user.username,
          role: user.role,
          mfaEnabled: !!user.mfaSecret,
          changeCredsFlag: user.changeCredsFlag,
          settings: JSON.stringify({ mfaRequired: user.mfaRequired && !user.mfaSecret ? 'true' : 'false' }),
        },
      };
    },
    // The first-login password change: the current password must match.
    'POST /api/v1/user/change-password-on-login': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      const form = parseMultipart(request.raw, request.headers['content-type']);
      if (!form) return { status: 400, body: { message: 'A form is expected' } };
      const { currentPassword, newPassword, confirmPassword } = form.fields;
      if (!currentPassword || !newPassword || !confirmPassword) return { status: 400, body: { message: 'All fields are required' } };
      if (currentPassword !== session.user.password) return { status: 400, body: { message: 'Current password is incorrect' } };
      if (newPassword !== confirmPassword) return { status: 400, body: { message: 'New passwords do not match' } };
      session.user.password = newPassword;
      session.user.changeCredsFlag = false;
      return { body: { message: 'Password changed' } };
    },
    // MFA setup: a fresh secret per request, enabled once a code of it is confirmed.
    'GET /api/v1/auth/mfa/setup': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      if (session.user.mfaSecret) return { status: 409, body: { error: 'MFA is already enabled' } };
      const secret = randomBase32Secret();
      session.user.pendingMfaSecret = secret;
      const label = encodeURIComponent(`TevkPDF:${session.user.username}`);
      return { body: { secret, otpauthUri: `otpauth://totp/${label}?secret=${secret}&issuer=TevkPDF` } };
    },
    'POST /api/v1/auth/mfa/enable': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      const code = String(request.json?.code ?? '');
      const pending = session.user.pendingMfaSecret;
      if (!pending) return { status: 400, body: { error: 'No MFA setup in progress' } };
      if (!totpMatches(pending, code)) return { status: 400, body: { error: 'Invalid authentication code' } };
      session.user.mfaSecret = pending;
      session.user.pendingMfaSecret = null;
      session.user.mfaRequired = false;
      return { body: { enabled: true } };
    },
    'POST /api/v1/auth/mfa/setup/cancel': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      session.user.pendingMfaSecret = null;
      return { body: { cancelled: true } };
    },
    'POST /api/v1/settings/update-enable-analytics': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      if (session.user.role !== 'ADMIN') return { status: 403, body: { message: 'Administrators only' } };
      const form = parseMultipart(request.raw, request.headers['content-type']);
      const enabled = form?.fields.enabled;
      if (enabled !== 'true' && enabled !== 'false') return { status: 400, body: { message: 'enabled must be true or false' } };
      state.settings.appConfig = { ...state.settings.appConfig, enableAnalytics: enabled === 'true' };
      return { body: { enableAnalytics: enabled === 'true' } };
    },
    'GET /api/v1/ui-data/footer-info': () => ({ body: { analyticsEnabled: false } }),

    'POST /api/v1/auth/login': (request) => {
      const { username, password, mfaCode } = request.json ?? {};
      const user = state.users.get(username);
      if (!user || user.password !== password) {
        return { status: 401, body: { error: 'invalid_credentials', message: 'Invalid username or password' } };
      }
      if (user.mfaSecret) {
        if (mfaCode === undefined || mfaCode === null || mfaCode === '') {
          return { status: 401, body: { error: 'mfa_required', message: 'Two-factor code required' } };
        }
        if (!totpMatches(user.mfaSecret, mfaCode)) {
          return { status: 401, body: { error: 'invalid_mfa_code', message: 'Invalid two-factor code' } };
        }
      }
      return sessionAnswer(state, user);
    },
    // A lapsed token may be refreshed; a revoked or unknown one may not.
    'POST /api/v1/auth/refresh': (request) => {
      const session = sessionOf(state, request, { allowExpired: true });
      if (!session || session.invalid) return unauthorized;
      return sessionAnswer(state, session.user);
    },
    'POST /api/v1/auth/logout': (request) => revoke(state, request),
    'POST /logout': (request) => revoke(state, request),
    'GET /api/v1/auth/me': (request) => {
      const session = sessionOf(state, request);
      if (!session || session.invalid) return unauthorized;
      const user = publicUser(session.user);
      return { body: state.settings.meShape === 'bare' ? user : { user } };
    },
    'POST /api/v1/user/register': (request) => {
      if (!state.settings.registrationEnabled) return { status: 403, body: { error: 'Registration is disabled' } };
      const { username, password } = request.json ?? {};
      if (typeof username !== 'string' || !username.trim() || typeof password !== 'string' || !password) {
        return { status: 400, body: { error: 'Username and password are required' } };
      }
      if (state.users.has(username)) return { status: 409, body: { error: 'User already exists' } };
      return { status: 201, body: { user: addUser(state, { username, password }) } };
    },
    'GET /api/v1/invite/validate/:token': (_request, _state, params) => {
      const { invitation, error } = invitationOf(state, params.token);
      if (error) return error;
      return { body: { email: invitation.email, emailRequired: invitation.emailRequired, expiresAt: invitation.expiresAt } };
    },
    'POST /api/v1/invite/accept/:token': (request, _state, params) => {
      const { invitation, error } = invitationOf(state, params.token);
      if (error) return error;
      const form = parseMultipart(request.raw, request.headers['content-type']);
      if (!form) return { status: 400, body: { error: 'A form is expected' } };
      const { email, password } = form.fields;
      if (!password) return { status: 400, body: { error: 'Password is required' } };
      let username = invitation.email;
      if (invitation.emailRequired) {
        if (!email || !email.includes('@')) return { status: 400, body: { error: 'A valid email address is required' } };
        username = email;
      } else if (email !== undefined) {
        return { status: 400, body: { error: 'The invitation fixes the email address' } };
      }
      if (state.users.has(username)) return { status: 409, body: { error: 'User already exists' } };
      addUser(state, { username, password, email: username });
      invitation.used = true;
      return { body: { message: 'Account created' } };
    },
    // The phone scanner: a session is checked, then takes JPEG files.
    'GET /api/v1/mobile-scanner/validate-session/:sessionId': (_request, _state, params) => {
      const session = state.scannerSessions.get(params.sessionId);
      if (!session) return { status: 404, body: { error: 'Session not found' } };
      return { body: { valid: !session.expired } };
    },
    'POST /api/v1/mobile-scanner/upload/:sessionId': (request, _state, params) => {
      const session = state.scannerSessions.get(params.sessionId);
      if (!session) return { status: 404, body: { error: 'Session not found' } };
      if (session.expired) return { status: 410, body: { error: 'Session expired' } };
      const form = parseMultipart(request.raw, request.headers['content-type']);
      if (!form || form.files.length === 0) return { status: 400, body: { error: 'No files' } };
      const received = [];
      for (const file of form.files) {
        const size = jpegSize(file.content);
        if (file.name !== 'files' || file.type !== 'image/jpeg' || !size) {
          return { status: 400, body: { error: `Not a JPEG: ${file.filename}` } };
        }
        received.push({ filename: file.filename, type: file.type, size: file.content.length, ...size });
      }
      session.uploads.push(...received);
      return { body: { received: received.length } };
    },
    // The provider's page: a real server would pass through the identity
    // provider; this one signs in its sign-on user at once and sends the
    // browser back to the program (shell=1) or to the page's callback.
    'GET /oauth2/authorization/:provider': (request) => {
      const { shell, nonce } = request.query;
      const { username, error } = state.settings.sso;
      const params = new URLSearchParams();
      if (error) {
        params.set('type', 'sso-error');
        params.set('error', error);
      } else {
        const user = state.users.get(username ?? '') ?? state.users.values().next().value;
        params.set('type', 'sso-selfhosted');
        params.set('access_token', issueToken(state, user.username));
      }
      if (nonce) params.set('nonce', nonce);
      const location = shell === '1' ? `${DEEP_LINK_BASE}?${params}` : `/auth/callback#${params}`;
      return { status: 302, headers: { Location: location }, body: '' };
    },
  };
}

function revoke(state, request) {
  const token = bearer(request);
  const entry = token ? state.tokens.get(token) : null;
  if (entry) entry.revoked = true;
  return { body: { message: 'Logged out' } };
}

/** Whether the double refuses the request for its bearer before it reaches its route. */
export function refusedBearer(state, routeKey, request) {
  if (OPEN_ROUTES.has(routeKey) || !routeKey.includes(' /api/')) return false;
  return sessionOf(state, request)?.invalid === true;
}

/** Control calls under "/__double/" of a self-hosted double. */
export function selfHostedControls(state) {
  return {
    'POST users': (json) => ({ body: { user: addUser(state, json) } }),
    'POST invite': (json) => ({ body: { token: invite(state, json) } }),
    'POST settings': (json) => {
      for (const [name, value] of Object.entries(json ?? {})) {
        const current = state.settings[name];
        state.settings[name] =
          current && typeof current === 'object' && value && typeof value === 'object' ? { ...current, ...value } : value;
      }
      return { body: { settings: state.settings } };
    },
    // Every token lapses now (they can still be refreshed).
    'POST expire-tokens': () => {
      for (const entry of state.tokens.values()) entry.exp = nowSeconds();
      return { body: { ok: true } };
    },
    'POST revoke-tokens': () => {
      for (const entry of state.tokens.values()) entry.revoked = true;
      return { body: { ok: true } };
    },
    'POST scanner-session': (json) => ({ body: { id: scannerSession(state, json) } }),
    'GET scanner-sessions': () => ({ body: Object.fromEntries(state.scannerSessions) }),
    'GET tokens': () => ({
      body: Array.from(state.tokens, ([token, entry]) => ({ token, ...entry })),
    }),
  };
}
