import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppConfigStore, type AppConfig } from './appConfigStore.ts';

afterEach(() => vi.useRealTimers());

function failing(status: number | undefined, data?: unknown) {
  return Object.assign(new Error(status ? `Request failed with status code ${status}` : 'Network Error'), {
    response: status ? { status, data } : undefined,
  });
}

describe('application configuration', () => {
  it('retries after 1, 2, 4, 8 and 16 s, then keeps the configuration it had', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const get = vi.fn(async (): Promise<AppConfig> => {
      throw failing(503, { message: 'Service starting' });
    });
    const store = new AppConfigStore({ get, maxRetries: 5, initialDelay: 1000, initialConfig: { enableLogin: false }, bootstrapMode: 'non-blocking' });
    const done = store.fetch();
    const at: number[] = [];
    for (const step of [0, 1000, 2000, 4000, 8000, 16000]) {
      await vi.advanceTimersByTimeAsync(step);
      at.push(get.mock.calls.length);
    }
    await done;
    expect(at).toEqual([1, 2, 3, 4, 5, 6]);
    expect(console.log).toHaveBeenCalledWith('[AppConfig] Retry attempt 5/5 after 16000ms delay...');
    expect(store.getState()).toEqual({ config: { enableLogin: false }, loading: false, error: 'Service starting' });
  });

  it.each([
    ['401 switches login on', [failing(401)], { enableLogin: true }, null, 1],
    ['a 4xx is not retried', [failing(404, 'nope')], { enableLogin: false }, 'Request failed with status code 404', 1],
    ['a network failure is retried', [failing(undefined), { dependenciesReady: true }], { dependenciesReady: true }, null, 2],
  ])('%s', async (_name, answers, config, error, requests) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const get = vi.fn(async () => {
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next as AppConfig;
    });
    const store = new AppConfigStore({ get, maxRetries: 5, initialDelay: 0, initialConfig: { enableLogin: false } });
    await store.fetch();
    expect(store.getState()).toMatchObject({ config, error });
    expect(get).toHaveBeenCalledTimes(requests);
  });

  it('fetches once unless forced', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const get = vi.fn(async () => ({ enableLogin: false }));
    const store = new AppConfigStore({ get });
    await store.fetch();
    await store.fetch();
    await store.fetch(true);
    expect(get).toHaveBeenCalledTimes(2);
    expect(console.log).toHaveBeenCalledWith('[AppConfig] Already fetched, skipping');
  });
});
