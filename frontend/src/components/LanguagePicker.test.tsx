import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderWithToolkit, testLocalisation } from '../test/render.tsx';
import { LanguagePicker } from './LanguagePicker.tsx';

describe('language picker', () => {
  it('offers the server’s languages by name and applies the user’s choice before reloading', async () => {
    const localisation = await testLocalisation();
    localisation.applyServerLanguageSettings(['fr-FR', 'de-DE', 'en-GB'], null);
    const reload = vi.fn();
    renderWithToolkit(<LanguagePicker reload={reload} />, localisation);

    fireEvent.click(screen.getByRole('button', { name: 'Language' }));
    const options = await screen.findAllByRole('menuitemradio');
    expect(options.map((option) => option.textContent)).toEqual(['Deutsch', 'English', 'Français']);
    expect(options[1]!.getAttribute('aria-checked')).toBe('true');

    vi.useFakeTimers();
    try {
      fireEvent.click(options[2]!);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
      expect([localStorage.getItem('ui-language'), localStorage.getItem('ui-language-source')]).toEqual(['fr-FR', '3']);
      expect(reload).not.toHaveBeenCalled();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(150);
      });
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('is not shown when only one language is offered', async () => {
    const localisation = await testLocalisation();
    localisation.applyServerLanguageSettings(['de-DE'], 'de-DE');
    await localisation.i18n.loadLanguages('de-DE');
    let container!: HTMLElement;
    await act(async () => {
      container = renderWithToolkit(<LanguagePicker />, localisation).container;
    });
    expect(container.querySelector('button')).toBeNull();
  });
});
