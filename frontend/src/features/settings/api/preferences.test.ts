import { describe, expect, it, vi } from 'vitest';
import { PREFERENCES_KEY, PreferencesService } from './preferences.ts';

describe('preferences', () => {
  it.each([
    ['built-in default', null, {}, 4],
    ['server default over built-in', null, { autoUnzipFileLimit: 8 }, 8],
    ['stored value over server default', { autoUnzipFileLimit: 2 }, { autoUnzipFileLimit: 8 }, 2],
  ])('%s', (_name, stored, server, expected) => {
    if (stored) localStorage.setItem(PREFERENCES_KEY, JSON.stringify(stored));
    const service = new PreferencesService();
    service.setServerDefaults(server);
    expect(service.get('autoUnzipFileLimit')).toBe(expected);
  });

  it('setting one value rewrites the whole stored object and tells listeners', () => {
    localStorage.setItem(PREFERENCES_KEY, JSON.stringify({ theme: 'dark' }));
    const service = new PreferencesService();
    const listener = vi.fn();
    service.subscribe(listener);
    service.set('hideUnavailableTools', true);
    expect(JSON.parse(localStorage.getItem(PREFERENCES_KEY)!)).toEqual({ theme: 'dark', hideUnavailableTools: true });
    expect(listener).toHaveBeenCalledWith(expect.objectContaining({ hideUnavailableTools: true, theme: 'dark' }));
  });

  it('an unreadable stored object leaves the defaults standing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(PREFERENCES_KEY, '{not json');
    expect(new PreferencesService().get('autoUnzip')).toBe(true);
    expect(error).toHaveBeenCalledWith('Error reading preference:', expect.anything());
  });
});
