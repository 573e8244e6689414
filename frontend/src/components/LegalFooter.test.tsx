import { screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithToolkit, testLocalisation } from '../test/render.tsx';

const apiGet = vi.hoisted(() => vi.fn());
vi.mock('../lib/http/apiClient.ts', () => ({ apiClient: { get: apiGet } }));

import { LegalFooter } from './LegalFooter.tsx';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('legal footer', () => {
  it('links the privacy and terms pages of the hosted service in a new window', async () => {
    apiGet.mockRejectedValue(new Error('offline'));
    vi.stubEnv('VITE_HOSTED_BASE_URL', 'https://h.example/');
    const { container } = renderWithToolkit(<LegalFooter forceLightMode />, await testLocalisation());
    expect(screen.getByText('Privacy Policy')).toBeTruthy();
    expect(screen.getByText('Terms and Conditions')).toBeTruthy();
    const links = Array.from(container.querySelectorAll('a'));
    expect(links.map((link) => link.getAttribute('href'))).toEqual([
      'https://h.example/static/privacy-policy.htm',
      'https://h.example/static/terms-of-service.htm',
    ]);
    for (const link of links) {
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toBe('noopener noreferrer');
    }
    expect(apiGet).toHaveBeenCalledWith('/api/v1/ui-data/footer-info', { suppressErrorToast: true });
    await vi.waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('[useFooterInfo] Failed to fetch footer info:', 'offline'),
    );
  });
});
