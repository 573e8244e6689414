import i18next from 'i18next';
import jsQR from 'jsqr';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { buttonText } from './api/buttonText.ts';
import { canSubmitPassword, mfaCodeInput, passwordProblem } from './api/passwordRules.ts';
import { TOUR_STATE_EVENT, TourStore } from './api/tourStore.ts';
import { MFA_QR_SIZE, MfaQrCode } from './components/MfaQrCode.tsx';

/** Paints the QR code's module path (one rectangle per run) into a greyscale bitmap with a quiet zone. */
function rasterise(svg: string, scale = 4, quiet = 4) {
  const modules = Number(/viewBox="0 0 (\d+) \d+"/.exec(svg)![1]);
  const paths = [...svg.matchAll(/<path fill="([^"]+)" d="([^"]+)"/g)];
  const dark = paths.find(([, fill]) => fill !== '#FFFFFF')![2]!;
  const side = (modules + quiet * 2) * scale;
  const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
  for (const [, x, y, w] of dark.matchAll(/M(\d+)[ ,](\d+)\s*h(\d+)v1H\d+z/g)) {
    for (let row = 0; row < scale; row++) {
      for (let col = 0; col < Number(w) * scale; col++) {
        const px = (Number(x) + quiet) * scale + col;
        const py = (Number(y) + quiet) * scale + row;
        pixels.fill(0, (py * side + px) * 4, (py * side + px) * 4 + 3);
      }
    }
  }
  return { pixels, side };
}

describe('MFA QR code', () => {
  it('decodes to the enrolment address although the logo cleared its centre', () => {
    const uri = 'otpauth://totp/TevkPDF:alice%40example.test?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=TevkPDF';
    const svg = renderToStaticMarkup(<MfaQrCode value={uri} title="QR" />);
    expect(svg).toContain(`width="${MFA_QR_SIZE}"`);
    expect(svg).toMatch(/<image[^>]+QuorvanePDFLogoNoTextDark\.svg/);
    const { pixels, side } = rasterise(svg);
    // The excavated centre is empty: the logo does not sit on modules.
    const centre = Math.floor(side / 2);
    expect(pixels[(centre * side + centre) * 4]).toBe(255);
    expect(jsQR(pixels, side, side)?.data).toBe(uri);
  });
});

describe('first-login form and code field', () => {
  it.each([
    ['', 'newpassword', 'newpassword', 'firstLogin.allFieldsRequired'],
    ['old', 'newpassword', 'newpassworx', 'firstLogin.passwordsDoNotMatch'],
    ['old', 'short', 'short', 'firstLogin.passwordTooShort'],
    ['samepassword', 'samepassword', 'samepassword', 'firstLogin.passwordMustBeDifferent'],
    ['old', 'newpassword', 'newpassword', null],
  ])('current %j, new %j, confirmation %j → %s', (current, next, confirm, problem) => {
    expect(passwordProblem(current, next, confirm)).toBe(problem);
  });

  it('enables the button from 8 characters in both fields and keeps six digits of a code', () => {
    expect([canSubmitPassword('1234567', '12345678'), canSubmitPassword('12345678', '12345678')]).toEqual([false, true]);
    expect(mfaCodeInput(' 12a3-45 678')).toBe('123456');
  });
});

describe('tour state', () => {
  it('announces opening and closing once each and runs the end callback once', () => {
    const store = new TourStore();
    const seen: boolean[] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent<{ isOpen: boolean }>).detail.isOpen);
    window.addEventListener(TOUR_STATE_EVENT, listener);
    const onEnd = vi.fn();
    store.start(onEnd);
    store.start(onEnd);
    store.end();
    store.end();
    window.removeEventListener(TOUR_STATE_EVENT, listener);
    expect(seen).toEqual([true, false]);
    expect(onEnd).toHaveBeenCalledTimes(1);
  });
});

describe('slide button texts', () => {
  it('are the translation, else the last segment of the key', async () => {
    const i18n = i18next.createInstance();
    await i18n.init({ lng: 'en-GB', resources: { 'en-GB': { translation: { onboarding: { buttons: { next: 'Next →' } } } } } });
    expect([buttonText(i18n.t, 'onboarding.buttons.next'), buttonText(i18n.t, 'onboarding.buttons.skipForNow'), buttonText(i18n.t, 'yes')]).toEqual([
      'Next →',
      'skipForNow',
      'yes',
    ]);
  });
});
