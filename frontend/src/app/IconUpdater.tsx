import { useEffect } from 'react';
import { useAppConfig } from '../features/backend/index.ts';
import { usePreferences } from '../features/settings/index.ts';
import { assetPath } from '../lib/basePath.ts';

/** Points the page's icons and manifest at the chosen logo variant. */
export function IconUpdater() {
  const { preferences } = usePreferences();
  const { config } = useAppConfig();
  const variant = preferences.logoVariant ?? (typeof config?.logoStyle === 'string' ? config.logoStyle : null);

  useEffect(() => {
    const classic = variant === 'classic';
    const folder = classic ? 'classic-logo' : 'modern-logo';
    const manifest = classic ? 'manifest-classic.json' : 'manifest.json';
    const point = (selector: string, path: string) =>
      document.head.querySelectorAll<HTMLLinkElement>(selector).forEach((link) => link.setAttribute('href', assetPath(path)));
    point('link[rel="icon"], link[rel="shortcut icon"]', `${folder}/favicon.ico`);
    point('link[rel="apple-touch-icon"]', `${folder}/logo192.png`);
    point('link[rel="manifest"]', manifest);
  }, [variant]);

  return null;
}
