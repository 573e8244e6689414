import { beforeEach, describe, expect, it, vi } from 'vitest';
import { HttpError, type HttpRequestConfig } from '../../../lib/http/shellHttpClient.ts';
import { EndpointAvailability, type AvailabilityHttp } from './api/endpointAvailability.ts';

function failure(status: number): HttpError {
  const config: HttpRequestConfig = {};
  return new HttpError('failed', 'ERR', config, { data: null, status, statusText: '', headers: {}, config });
}

function client(answer: (url: string) => unknown) {
  const urls: string[] = [];
  const http: AvailabilityHttp = {
    get: async <T,>(url: string) => {
      urls.push(url);
      const value = answer(url);
      if (value instanceof Error) throw value;
      return { data: value as T };
    },
  };
  return { http, urls };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});

describe('the shared endpoint cache', () => {
  it('reads the table once, defaults missing members and counts unlisted names as enabled', async () => {
    const { http, urls } = client(() => ({ 'merge-pdfs': { enabled: false, reason: 'DEPENDENCY' }, 'rotate-pdf': {} }));
    const cache = new EndpointAvailability(http);
    const names = ['merge-pdfs', 'rotate-pdf', 'crop'];
    expect(await cache.statusOf(names)).toEqual({
      'merge-pdfs': { enabled: false, reason: 'DEPENDENCY' },
      'rotate-pdf': { enabled: true, reason: null },
      crop: { enabled: true, reason: null },
    });
    await cache.statusOf(names);
    expect(await cache.isEndpointEnabled('merge-pdfs')).toBe(false);
    expect(urls).toEqual(['/api/v1/config/endpoints-availability']);
  });

  it('a 401 counts every name as enabled and keeps that; a clear (new token) asks again', async () => {
    let status = 401;
    const { http, urls } = client(() => (status === 401 ? failure(401) : { crop: { enabled: false } }));
    const cache = new EndpointAvailability(http);
    expect(await cache.statusOf(['crop'])).toEqual({ crop: { enabled: true, reason: null } });
    await cache.statusOf(['crop']);
    expect(urls).toHaveLength(1);
    status = 200;
    cache.clear();
    expect(await cache.statusOf(['crop'])).toEqual({ crop: { enabled: false, reason: null } });
    expect(urls).toHaveLength(2);
  });

  it('any other failure counts the names as enabled for that call only', async () => {
    let fail = true;
    const { http, urls } = client(() => (fail ? failure(500) : { crop: { enabled: false, reason: 'CONFIG' } }));
    const cache = new EndpointAvailability(http);
    expect(await cache.statusOf(['crop'])).toEqual({ crop: { enabled: true, reason: null } });
    expect(console.error).toHaveBeenCalledWith('[EndpointConfig] Failed to check endpoints:', 'failed');
    fail = false;
    expect(await cache.statusOf(['crop'])).toEqual({ crop: { enabled: false, reason: 'CONFIG' } });
    expect(urls).toHaveLength(2);
  });

  it('asks one endpoint with its name encoded; a failure or a non-boolean answer throws', async () => {
    const { http, urls } = client((url) => (url.includes('bad') ? 'yes' : url.includes('down') ? failure(500) : true));
    const cache = new EndpointAvailability(http);
    expect(await cache.isEndpointEnabled('split pages&x')).toBe(true);
    expect(urls).toEqual(['/api/v1/config/endpoint-enabled?endpoint=split%20pages%26x']);
    await expect(cache.isEndpointEnabled('bad')).rejects.toThrow();
    await expect(cache.isEndpointEnabled('down')).rejects.toThrow();
  });
});
