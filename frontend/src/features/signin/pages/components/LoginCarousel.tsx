import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { assetPath } from '../../../../lib/basePath.ts';
import { useAppConfig } from '../../../backend/index.ts';
import { usePreferences } from '../../../settings/index.ts';

const MAX_TILT_DEGREES = 5;
const FIRST_SLIDE_MS = 5000;
const OTHER_SLIDE_MS = 8000;

const SLIDES = [
  { key: 'overview', image: (folder: string) => `${folder}/Firstpage.svg` },
  { key: 'edit', image: () => 'Login/AddToPDF.svg' },
  { key: 'secure', image: () => 'Login/SecurePDF.svg' },
] as const;

/** Three slides that take turns, each tilting a little towards the mouse. */
export function LoginCarousel() {
  const { t } = useTranslation();
  const { preferences } = usePreferences();
  const { config } = useAppConfig();
  const variant = preferences.logoVariant ?? (typeof config?.logoStyle === 'string' ? config.logoStyle : null);
  const folder = variant === 'classic' ? 'classic-logo' : 'modern-logo';
  const [current, setCurrent] = useState(0);
  const [tilt, setTilt] = useState({ x: 0, y: 0 });
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => setCurrent((index) => (index + 1) % SLIDES.length), current === 0 ? FIRST_SLIDE_MS : OTHER_SLIDE_MS);
    return () => clearTimeout(timer);
  }, [current]);

  const onMove = (event: MouseEvent<HTMLDivElement>) => {
    const box = panel.current?.getBoundingClientRect();
    if (!box || box.width === 0 || box.height === 0) return;
    const dx = (event.clientX - box.left) / box.width - 0.5;
    const dy = (event.clientY - box.top) / box.height - 0.5;
    setTilt({ x: -dy * 2 * MAX_TILT_DEGREES, y: dx * 2 * MAX_TILT_DEGREES });
  };

  return (
    <div
      ref={panel}
      className="auth-carousel"
      data-testid="login-carousel"
      style={{ backgroundImage: `url("${assetPath('Login/LoginBackgroundPanel.svg')}")` }}
      onMouseMove={onMove}
      onMouseLeave={() => setTilt({ x: 0, y: 0 })}
    >
      {SLIDES.map((slide, index) => (
        <div key={slide.key} className="auth-slide" data-visible={index === current} aria-hidden={index !== current}>
          <img
            src={assetPath(slide.image(folder))}
            alt={t(`login.slides.${slide.key}.alt`)}
            style={index === current ? { transform: `perspective(900px) rotateX(${tilt.x}deg) rotateY(${tilt.y}deg)` } : undefined}
          />
          <div className="auth-slide-title">{t(`login.slides.${slide.key}.title`)}</div>
          <div className="auth-slide-subtitle">{t(`login.slides.${slide.key}.subtitle`)}</div>
        </div>
      ))}
      <div className="auth-dots">
        {SLIDES.map((slide, index) => (
          <button
            key={slide.key}
            type="button"
            aria-label={t('login.slides.goTo', { number: index + 1 })}
            aria-current={index === current}
            onClick={() => setCurrent(index)}
          />
        ))}
      </div>
    </div>
  );
}
