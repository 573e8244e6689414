import { afterEach, describe, expect, it, vi } from 'vitest';

// Loads the entry script afresh, as the page does, and lets React finish the
// first render. React is taken from the same fresh module graph, so act()
// covers the root that the entry script creates.
async function loadEntry(): Promise<void> {
  vi.resetModules();
  const { act } = await import('react');
  await act(async () => {
    await import('./main.tsx');
  });
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('entry script', () => {
  it('mounts the application frame into #root', async () => {
    document.body.innerHTML = '<div id="root"></div>';

    await loadEntry();

    const frame = document.querySelector('#root > [data-testid="app-frame"]');
    expect(frame).not.toBeNull();
    expect(frame?.textContent).toBe('TevkPDF');
  });

  it('fails loudly when the page has no #root', async () => {
    await expect(loadEntry()).rejects.toThrow('no element with id "root"');
  });
});
