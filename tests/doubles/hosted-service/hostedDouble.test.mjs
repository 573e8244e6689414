import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { startHostedDouble } from './hostedDouble.mjs';
import { base32Encode, jwtPayload, randomBase32Secret, totp } from './routes/tokens.mjs';

const REGISTER = '/client/device/register';
const registration = { device_id: 'd1', motherboard_serial: 'd1', os_version: 'Linux x86_64', system_drive_serial: 'd1' };

function post(url, body, headers = {}) {
  if (body === null) return fetch(url, { method: 'POST', headers });
  return fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
}

describe('hosted-service double', () => {
  let double;
  before(async () => {
    double = await startHostedDouble();
  });
  after(() => double.close());
  beforeEach(() => double.reset());

  it('registers a device with a fresh token and records the request', async () => {
    const first = await (await post(double.url + REGISTER, registration, { 'X-Device-Id': 'd1' })).json();
    const second = await (await post(double.url + REGISTER, registration)).json();
    assert.equal(first.code, 0);
    assert.equal(first.message, 'ok');
    assert.match(first.data.token, /^[0-9a-f]{48}$/);
    assert.notEqual(first.data.token, second.data.token);
    assert.equal(double.requests.length, 2);
    assert.equal(double.requests[0].headers['x-device-id'], 'd1');
    assert.deepEqual(double.requests[0].json, registration);
  });

  it('refuses a registration without its four members', async () => {
    const response = await post(double.url + REGISTER, { device_id: 'd1' });
    assert.equal(response.status, 400);
  });

  it('plays scripted service errors and HTTP failures for the next calls, then answers normally', async () => {
    double.script(`POST ${REGISTER}`, { code: 1, message: 'x' }, 2);
    double.script(`POST ${REGISTER}`, { status: 500, body: 'down' });
    const bodies = [];
    for (let i = 0; i < 4; i++) {
      const response = await post(double.url + REGISTER, registration);
      bodies.push([response.status, await response.text()]);
    }
    assert.deepEqual(bodies.slice(0, 3), [
      [200, '{"code":1,"message":"x"}'],
      [200, '{"code":1,"message":"x"}'],
      [500, 'down'],
    ]);
    assert.equal(JSON.parse(bodies[3][1]).code, 0);
  });

  it('serves the legal pages and answers 404 for unknown routes', async () => {
    for (const path of ['/static/privacy-policy.htm', '/static/terms-of-service.htm']) {
      const response = await fetch(double.url + path);
      assert.equal(response.status, 200);
      assert.match(response.headers.get('content-type'), /^text\/html/);
    }
    assert.equal((await fetch(double.url + '/nope')).status, 404);
  });

  it('takes new routes from later work', async () => {
    double.addRoutes({ 'GET /client/update/check': () => ({ body: { code: 0, data: { latest: '1.0.0' } } }) });
    const answer = await (await fetch(double.url + '/client/update/check')).json();
    assert.equal(answer.data.latest, '1.0.0');
  });
});

describe('hosted-service double as a process', () => {
  it('prints its port, is scriptable over HTTP and stops on SIGTERM', async () => {
    const server = fileURLToPath(new URL('./server.mjs', import.meta.url));
    const child = spawn(process.execPath, [server, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      let output = '';
      const port = await new Promise((resolve, reject) => {
        child.stdout.on('data', (chunk) => {
          output += chunk;
          const match = /^listening (\d+)$/m.exec(output);
          if (match) resolve(Number(match[1]));
        });
        child.once('exit', (code) => reject(new Error(`exited ${code}`)));
      });
      const base = `http://127.0.0.1:${port}`;
      await post(`${base}/__double/script`, { route: `POST ${REGISTER}`, answer: { status: 500 }, times: 1 });
      assert.equal((await post(base + REGISTER, registration)).status, 500);
      assert.equal((await post(base + REGISTER, registration)).status, 200);
      const recorded = await (await fetch(`${base}/__double/requests`)).json();
      assert.equal(recorded.length, 2);
    } finally {
      child.kill('SIGTERM');
      const [code] = await once(child, 'exit');
      assert.equal(code, 0);
    }
  });
});

describe('hosted authentication double', () => {
  let double;
  before(async () => {
    double = await startHostedDouble();
  });
  after(() => double.close());

  it('trades a refresh token once for new tokens, with the API key only', async () => {
    const refresh = double.hostedAuth.issueRefreshToken('u1');
    const grant = (token, key = 'test-anon-key') =>
      post(`${double.url}/auth/v1/token?grant_type=refresh_token`, { refresh_token: token }, { apikey: key });
    assert.equal((await grant(refresh, 'wrong')).status, 401);
    const answer = await (await grant(refresh)).json();
    assert.equal(jwtPayload(answer.access_token).sub, 'u1');
    assert.notEqual(answer.refresh_token, refresh);
    assert.equal((await grant(refresh)).status, 400);
    assert.equal((await grant(answer.refresh_token)).status, 200);
  });
});

describe('analytics double', () => {
  let double;
  before(async () => {
    double = await startHostedDouble();
  });
  after(() => double.close());
  beforeEach(() => double.reset());

  it('records pixels and decodes captured events in every encoding, and can be made to fail', async () => {
    const pixel = await fetch(`${double.url}/a.png?x-pxid=id-1&path=%2Fmerge`);
    assert.equal(pixel.headers.get('content-type'), 'image/png');
    assert.deepEqual(double.analytics.state.pixels, [{ pxid: 'id-1', path: '/merge', referrer: null }]);

    const batch = [{ event: '$opt_in', properties: { a: 1 } }, { event: '$pageview', properties: {} }];
    const gzipped = gzipSync(Buffer.from(JSON.stringify(batch)));
    assert.equal((await fetch(`${double.url}/e/?compression=gzip-js`, { method: 'POST', body: gzipped })).status, 200);
    await fetch(`${double.url}/e/`, { method: 'POST', body: gzipSync(Buffer.from('{"event":"w"}')) });
    const base64 = Buffer.from(JSON.stringify({ event: 'x' })).toString('base64');
    await fetch(`${double.url}/i/v0/e/?compression=base64`, { method: 'POST', body: `data=${encodeURIComponent(base64)}` });
    await post(`${double.url}/batch/`, { batch: [{ event: 'y' }] });
    assert.deepEqual(
      double.analytics.state.events.map((e) => [e.event, e.endpoint]),
      [['$opt_in', '/e/'], ['$pageview', '/e/'], ['w', '/e/'], ['x', '/i/v0/e/'], ['y', '/batch/']],
    );
    assert.equal((await fetch(`${double.url}/e/`, { method: 'POST', body: 'not json' })).status, 400);

    double.script('POST /e/', { status: 503 });
    assert.equal((await post(`${double.url}/e/`, [{ event: 'z' }])).status, 503);
    await fetch(`${double.url}/array/key/config`);
    const recorded = await (await fetch(`${double.url}/__double/analytics`)).json();
    assert.equal(recorded.events.length, 5);
    assert.deepEqual(recorded.remoteConfig, ['/array/key/config']);
  });
});

describe('self-hosted sign-in double', () => {
  let double;
  const api = (path) => `${double.url}${path}`;
  const bearer = (token) => ({ Authorization: `Bearer ${token}` });
  const login = (body) => post(api('/api/v1/auth/login'), body);
  const signIn = async (username, password) => (await (await login({ username, password })).json()).session.access_token;

  before(async () => {
    double = await startHostedDouble({ kind: 'selfHosted' });
  });
  after(() => double.close());
  beforeEach(() => double.reset());

  it('signs in with the password and, when the user has one, a real one-time code', async () => {
    const secret = randomBase32Secret();
    double.selfHosted.addUser({ username: 'mfa@x.test', password: 'pw', mfaSecret: secret });
    const outcomes = [];
    for (const body of [
      { username: 'mfa@x.test', password: 'wrong' },
      { username: 'mfa@x.test', password: 'pw' },
      { username: 'mfa@x.test', password: 'pw', mfaCode: totp(secret) === '000000' ? '111111' : '000000' },
    ]) {
      const response = await login(body);
      outcomes.push([response.status, (await response.json()).error]);
    }
    assert.deepEqual(outcomes, [
      [401, 'invalid_credentials'],
      [401, 'mfa_required'],
      [401, 'invalid_mfa_code'],
    ]);
    const answer = await (await login({ username: 'mfa@x.test', password: 'pw', mfaCode: totp(secret) })).json();
    assert.equal(answer.user.email, 'mfa@x.test');
    assert.equal(answer.session.expires_in, 3600);
    const claims = jwtPayload(answer.session.access_token);
    assert.equal(claims.sub, 'mfa@x.test');
    assert.equal(claims.exp - claims.iat, 3600);
    assert.equal(answer.session.access_token.split('.')[2], '');
  });

  it('the RFC 6238 test vector', () => {
    // The 20-byte ASCII secret "12345678901234567890" at 59 s gives 287082 (last six digits of 94287082).
    assert.equal(totp(base32Encode(Buffer.from('12345678901234567890')), 59000), '287082');
  });

  it('bearers: unknown or lapsed ones get 401; a lapsed one may be refreshed, a revoked one not', async () => {
    double.selfHosted.configure({ tokenLifetimeSeconds: 120 });
    const token = await signIn('admin', 'mossgate');
    assert.equal(jwtPayload(token).exp - jwtPayload(token).iat, 120);
    assert.equal((await fetch(api('/api/v1/auth/me'), { headers: bearer(token) })).status, 200);
    assert.equal((await fetch(api('/api/v1/auth/me'), { headers: bearer('nope') })).status, 401);
    assert.equal((await fetch(api('/api/v1/invite/validate/x'), { headers: bearer('nope') })).status, 401);
    double.selfHosted.expireTokens();
    assert.equal((await fetch(api('/api/v1/auth/me'), { headers: bearer(token) })).status, 401);
    const refreshed = await (await post(api('/api/v1/auth/refresh'), {}, bearer(token))).json();
    const fresh = refreshed.session.access_token;
    assert.equal((await fetch(api('/api/v1/auth/me'), { headers: bearer(fresh) })).status, 200);
    for (const path of ['/api/v1/auth/logout', '/logout']) assert.equal((await post(api(path), null, bearer(fresh))).status, 200);
    assert.equal((await post(api('/api/v1/auth/refresh'), {}, bearer(fresh))).status, 401);
    assert.equal((await fetch(api('/api/v1/auth/me'), { headers: bearer(fresh) })).status, 401);
  });

  it('/me answers wrapped or bare', async () => {
    const token = await signIn('admin', 'mossgate');
    const me = async () => (await fetch(api('/api/v1/auth/me'), { headers: bearer(token) })).json();
    assert.equal((await me()).user.username, 'admin');
    double.selfHosted.configure({ meShape: 'bare' });
    assert.equal((await me()).username, 'admin');
  });

  it('registers new users once', async () => {
    const register = (body) => post(api('/api/v1/user/register'), body);
    const first = await register({ username: 'new@x.test', password: 'secret' });
    assert.equal(first.status, 201);
    assert.equal((await first.json()).user.email, 'new@x.test');
    assert.equal((await register({ username: 'new@x.test', password: 'secret' })).status, 409);
    assert.equal((await register({ username: '', password: 'x' })).status, 400);
    assert.ok(await signIn('new@x.test', 'secret'));
  });

  it('first use: the password change checks the current one; MFA setup is enabled by a code of its secret; analytics choice for administrators', async () => {
    double.selfHosted.addUser({ username: 'new', password: 'initial-1', changeCredsFlag: true, mfaRequired: true });
    const token = await signIn('new', 'initial-1');
    const account = async () => (await fetch(api('/api/v1/proprietary/ui-data/account'), { headers: bearer(token) })).json();
    const before = await account();
    assert.equal(before.changeCredsFlag, true);
    assert.equal(JSON.parse(before.settings).mfaRequired, 'true');

    const change = (current) => {
      const form = new FormData();
      form.append('currentPassword', current);
      form.append('newPassword', 'changed-22');
      form.append('confirmPassword', 'changed-22');
      return fetch(api('/api/v1/user/change-password-on-login'), { method: 'POST', headers: bearer(token), body: form });
    };
    const refused = await change('mossgate');
    assert.deepEqual([refused.status, (await refused.json()).message], [400, 'Current password is incorrect']);
    assert.equal((await change('initial-1')).status, 200);
    assert.equal((await account()).changeCredsFlag, false);
    assert.ok(await signIn('new', 'changed-22'));

    const setup = await (await fetch(api('/api/v1/auth/mfa/setup'), { headers: bearer(token) })).json();
    assert.match(setup.otpauthUri, new RegExp(`^otpauth://totp/.+secret=${setup.secret}`));
    const enable = (code) => post(api('/api/v1/auth/mfa/enable'), { code }, bearer(token));
    const wrong = totp(setup.secret) === '000000' ? '111111' : '000000';
    assert.equal((await enable(wrong)).status, 400);
    assert.equal((await enable(totp(setup.secret))).status, 200);
    assert.equal(JSON.parse((await account()).settings).mfaRequired, 'false');
    assert.equal((await login({ username: 'new', password: 'changed-22' })).status, 401);

    const choose = (who, enabled) => {
      const form = new FormData();
      form.append('enabled', enabled);
      return fetch(api('/api/v1/settings/update-enable-analytics'), { method: 'POST', headers: bearer(who), body: form });
    };
    assert.equal((await choose(token, 'true')).status, 403);
    assert.equal((await choose(await signIn('admin', 'mossgate'), 'false')).status, 200);
    assert.equal((await (await fetch(api('/api/v1/config/app-config'))).json()).enableAnalytics, false);
  });

  it('invitations made by control call: validated, accepted from a form once, then used to sign in', async () => {
    const control = await post(`${double.url}/__double/invite`, { email: 'inv@x.test', emailRequired: false });
    const { token } = await control.json();
    const validate = (t) => fetch(api(`/api/v1/invite/validate/${encodeURIComponent(t)}`));
    const record = await (await validate(token)).json();
    assert.equal(record.email, 'inv@x.test');
    assert.equal(record.emailRequired, false);
    assert.ok(Date.parse(record.expiresAt) > Date.now());

    const form = new FormData();
    form.append('password', 'p');
    const accept = (t, body) => fetch(api(`/api/v1/invite/accept/${encodeURIComponent(t)}`), { method: 'POST', body });
    assert.equal((await accept(token, form)).status, 200);
    assert.equal((await accept(token, form)).status, 404);
    assert.equal((await validate(token)).status, 404);
    assert.ok(await signIn('inv@x.test', 'p'));

    const open = double.selfHosted.invite({ emailRequired: true });
    const noEmail = new FormData();
    noEmail.append('password', 'p');
    assert.equal((await accept(open, noEmail)).status, 400);
    const expired = double.selfHosted.invite({ email: 'late@x.test', expiresInSeconds: -1 });
    assert.equal((await validate(expired)).status, 410);
    assert.equal((await validate('a/b')).status, 404);
  });

  it('the sign-on page sends the browser back to the program with a token and the nonce', async () => {
    const start = await fetch(api('/oauth2/authorization/keycloak?shell=1&nonce=n-1'), { redirect: 'manual' });
    assert.equal(start.status, 302);
    const link = new URL(start.headers.get('location'));
    assert.equal(`${link.protocol}//${link.host}${link.pathname}`, 'tevkpdf://auth/callback');
    assert.equal(link.searchParams.get('type'), 'sso-selfhosted');
    assert.equal(link.searchParams.get('nonce'), 'n-1');
    const me = await fetch(api('/api/v1/auth/me'), { headers: bearer(link.searchParams.get('access_token')) });
    assert.equal((await me.json()).user.username, 'admin');
    double.selfHosted.configure({ sso: { error: 'Access denied' } });
    const failed = new URL((await fetch(api('/oauth2/authorization/keycloak?shell=1&nonce=n-2'), { redirect: 'manual' })).headers.get('location'));
    assert.deepEqual([failed.searchParams.get('type'), failed.searchParams.get('error'), failed.searchParams.get('nonce')], ['sso-error', 'Access denied', 'n-2']);
  });

  it('answers the program origin with credentials allowed, other origins without', async () => {
    const preflight = await fetch(api('/api/v1/auth/logout'), {
      method: 'OPTIONS',
      headers: { Origin: 'app://localhost', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization' },
    });
    assert.equal(preflight.headers.get('access-control-allow-origin'), 'app://localhost');
    assert.equal(preflight.headers.get('access-control-allow-credentials'), 'true');
    const other = await fetch(api('/api/v1/info/status'), { headers: { Origin: 'https://evil.example' } });
    assert.equal(other.headers.get('access-control-allow-origin'), '*');
    assert.equal(other.headers.get('access-control-allow-credentials'), null);
  });

  it('app configuration and login data are scriptable; any route can be told to fail', async () => {
    double.selfHosted.configure({ appConfig: { enableLogin: false }, loginData: { loginMethod: 'oauth2', providerList: { '/oauth2/authorization/github': 'GitHub' } } });
    assert.equal((await (await fetch(api('/api/v1/config/app-config'))).json()).enableLogin, false);
    const data = await (await fetch(api('/api/v1/proprietary/ui-data/login'))).json();
    assert.deepEqual([data.loginMethod, Object.keys(data.providerList)], ['oauth2', ['/oauth2/authorization/github']]);
    double.script('POST /api/v1/auth/refresh', { status: 503 });
    assert.equal((await post(api('/api/v1/auth/refresh'), {})).status, 503);
    double.script('GET /api/v1/invite/validate/:token', { status: 500 });
    assert.equal((await fetch(api('/api/v1/invite/validate/whatever'))).status, 500);
  });

  it('scanner sessions: checked, then take JPEG files "files" and record their size', async () => {
    const id = double.selfHosted.scannerSession({ id: 'a/b c' });
    const expired = double.selfHosted.scannerSession({ expired: true });
    const segment = encodeURIComponent(id);
    const check = async (path) => {
      const answer = await fetch(api(path));
      return [answer.status, await answer.json()];
    };
    assert.deepEqual(await check(`/api/v1/mobile-scanner/validate-session/${segment}`), [200, { valid: true }]);
    assert.deepEqual(await check(`/api/v1/mobile-scanner/validate-session/${expired}`), [200, { valid: false }]);
    assert.equal((await fetch(api('/api/v1/mobile-scanner/validate-session/nope'))).status, 404);

    // The header of a baseline JPEG 300 wide, 200 high (start of frame after an APP0 segment).
    const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, 0, 200, 1, 44, 1, 1, 0x11, 0, 0xff, 0xd9]);
    const upload = (parts) => {
      const form = new FormData();
      for (const [name, bytes, type, filename] of parts) form.append(name, new Blob([bytes], { type }), filename);
      return fetch(api(`/api/v1/mobile-scanner/upload/${segment}`), { method: 'POST', body: form });
    };
    assert.equal((await upload([['files', jpeg, 'image/jpeg', 'scan-1-0.jpg'], ['files', jpeg, 'image/jpeg', 'scan-1-1.jpg']])).status, 200);
    assert.equal((await upload([['files', Buffer.from('\x89PNG'), 'image/jpeg', 'x.jpg']])).status, 400);
    assert.equal((await upload([['other', jpeg, 'image/jpeg', 'x.jpg']])).status, 400);
    assert.equal((await upload([])).status, 400);
    assert.deepEqual(
      double.selfHosted.state.scannerSessions.get(id).uploads.map(({ filename, width, height }) => [filename, width, height]),
      [['scan-1-0.jpg', 300, 200], ['scan-1-1.jpg', 300, 200]],
    );
  });
});
