import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startHostedDouble } from './hostedDouble.mjs';

const REGISTER = '/client/device/register';
const registration = { device_id: 'd1', motherboard_serial: 'd1', os_version: 'Linux x86_64', system_drive_serial: 'd1' };

function post(url, body, headers = {}) {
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
