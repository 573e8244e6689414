import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test/fakeBridge.ts';

const post = vi.hoisted(() => vi.fn());
vi.mock('../../../lib/http/plainHttpClient.ts', () => ({ plainHttpClient: { post } }));

import { DEVICE_ID_FALLBACK_KEY, DeviceIdService } from './deviceIdService.ts';
import {
  DEVICE_REGISTERED_EVENT,
  DEVICE_TOKEN_KEY,
  DeviceRegisterService,
  deviceRegisterService,
  osLabel,
} from './deviceRegisterService.ts';
import { hostedBaseUrl } from './hostedService.ts';
import { trimTrailingSlash } from '../../../lib/url.ts';
import { useDeviceRegister } from '../hooks/useDeviceRegister.ts';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.handle('get_device_id', () => 'a1b2c3');
  post.mockReset();
  for (const level of ['log', 'warn', 'info', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('device id', () => {
  it('uses the shell’s id and shares one pending call between concurrent callers', async () => {
    const service = new DeviceIdService();
    const ids = await Promise.all([service.get(), service.get(), service.init().then(() => service.get())]);
    expect(ids).toEqual(['a1b2c3', 'a1b2c3', 'a1b2c3']);
    expect(bridge.callsOf('get_device_id')).toHaveLength(1);
    expect(service.getCached()).toBe('a1b2c3');
  });

  it.each([
    ['an empty answer', (b: FakeBridge) => b.handle('get_device_id', () => '')],
    ['a refused command', (b: FakeBridge) => b.refuse('get_device_id')],
  ])('on %s creates a random fallback once and reuses it on the next start', async (_name, setUp) => {
    setUp(bridge);
    const first = await new DeviceIdService().get();
    expect(first).toMatch(UUID_V4);
    expect(localStorage.getItem(DEVICE_ID_FALLBACK_KEY)).toBe(first);
    expect(await new DeviceIdService().get()).toBe(first);
  });
});

describe('operating-system label', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', 'Windows 10/11'],
    ['Mozilla/5.0 (Windows NT 6.3; WOW64)', 'Windows 8.1'],
    ['Mozilla/5.0 (Windows NT 6.2)', 'Windows 8'],
    ['Mozilla/5.0 (Windows NT 6.1; Win64)', 'Windows 7'],
    ['Mozilla/5.0 (Windows NT 5.1)', 'Windows NT 5.1'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit', 'macOS 10.15.7'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64'],
    ['curl/8.0', 'Unknown OS'],
  ])('%s → %s', (userAgent, label) => {
    expect(osLabel(userAgent)).toBe(label);
  });
});

describe('hosted base address', () => {
  it.each([
    ['https://h.example', 'https://h.example'],
    ['https://h.example/', 'https://h.example'],
    ['https://h.example/api//', 'https://h.example/api'],
  ])('%s trims to %s', (base, trimmed) => {
    expect(trimTrailingSlash(base)).toBe(trimmed);
    vi.stubEnv('VITE_HOSTED_BASE_URL', base);
    expect(hostedBaseUrl()).toBe(trimmed);
  });

  it('has an https default', () => {
    vi.stubEnv('VITE_HOSTED_BASE_URL', '');
    expect(hostedBaseUrl()).toMatch(/^https:\/\/[^/]+$/);
  });
});

describe('registration', () => {
  it('posts the four members with the device id header to exactly one "/" and stores the token', async () => {
    vi.stubEnv('VITE_HOSTED_BASE_URL', 'https://h.example//');
    post.mockResolvedValue({ status: 200, data: { code: 0, message: 'ok', data: { token: 'tok-1' } } });
    const service = new DeviceRegisterService();
    expect(await service.register()).toEqual({ token: 'tok-1' });
    const [url, body, config] = post.mock.calls[0]!;
    expect(url).toBe('https://h.example/client/device/register');
    expect(Object.keys(body).sort()).toEqual(['device_id', 'motherboard_serial', 'os_version', 'system_drive_serial']);
    expect(body.device_id).toBe(body.system_drive_serial);
    expect(config).toEqual({
      headers: { 'Content-Type': 'application/json', 'X-Device-Id': body.device_id },
      responseType: 'json',
      timeout: 30000,
    });
    expect(service.getCachedToken()).toBe('tok-1');
    expect(JSON.stringify(vi.mocked(console.info).mock.calls)).not.toContain('tok-1');
  });

  it('shares one pending registration between concurrent callers', async () => {
    let answer!: (value: unknown) => void;
    post.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const service = new DeviceRegisterService();
    const both = Promise.all([service.register(), service.register()]);
    await vi.waitFor(() => expect(post).toHaveBeenCalled());
    answer({ status: 200, data: { code: 0, data: { token: 't' } } });
    expect(await both).toEqual([{ token: 't' }, { token: 't' }]);
    expect(post).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a service error', () => Promise.resolve({ status: 200, data: { code: 1, message: 'x' } })],
    ['an HTTP 500', () => Promise.reject({ message: 'Request failed', code: 'ERR_BAD_RESPONSE', response: { status: 500, data: {} } })],
    ['success without a token', () => Promise.resolve({ status: 200, data: { code: 0, message: 'ok', data: {} } })],
  ])('%s resolves as null and stores nothing', async (_name, answer) => {
    post.mockImplementation(answer);
    expect(await new DeviceRegisterService().register()).toBeNull();
    expect(sessionStorage.getItem(DEVICE_TOKEN_KEY)).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[DeviceRegisterService] Registration failed:', expect.any(String));
  });

  it('succeeds on a later attempt after waiting between attempts', async () => {
    vi.useFakeTimers();
    post
      .mockResolvedValueOnce({ status: 200, data: { code: 1, message: 'busy' } })
      .mockResolvedValueOnce({ status: 200, data: { code: 0, data: { token: 'late' } } });
    const result = new DeviceRegisterService().registerWithRetry(3, 500);
    await vi.advanceTimersByTimeAsync(499);
    expect(post).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({ token: 'late' });
  });
});

describe('start-up registration', () => {
  it('after ten {code 1} answers 1200 ms apart announces success false with no token stored', async () => {
    vi.useFakeTimers();
    const times: number[] = [];
    post.mockImplementation(async () => {
      times.push(Date.now());
      return { status: 200, data: { code: 1, message: 'x' } };
    });
    const events: boolean[] = [];
    const onEvent = (event: Event) => events.push((event as CustomEvent<{ success: boolean }>).detail.success);
    window.addEventListener(DEVICE_REGISTERED_EVENT, onEvent);
    renderHook(() => useDeviceRegister());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20000);
    });
    window.removeEventListener(DEVICE_REGISTERED_EVENT, onEvent);
    expect(times).toHaveLength(10);
    expect(times.slice(1).map((time, i) => time - times[i]!)).toEqual(Array(9).fill(1200));
    expect(events).toEqual([false]);
    expect(deviceRegisterService.getCachedToken()).toBeNull();
  });

  it('announces success true once a token came back', async () => {
    post.mockResolvedValue({ status: 200, data: { code: 0, data: { token: 'ok-token' } } });
    const success = new Promise<boolean>((resolve) =>
      window.addEventListener(DEVICE_REGISTERED_EVENT, (event) => resolve((event as CustomEvent).detail.success), {
        once: true,
      }),
    );
    renderHook(() => useDeviceRegister());
    expect(await success).toBe(true);
    expect(deviceRegisterService.getCachedToken()).toBe('ok-token');
  });
});
