// The row of legal links below the workbench and the sign-in pages.

import { Anchor, Group } from '@mantine/core';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../lib/bridge/bridge.ts';
import { apiClient } from '../lib/http/apiClient.ts';
import { PRIVACY_POLICY_PATH, TERMS_OF_SERVICE_PATH, hostedUrl } from '../features/device/index.ts';

export const FOOTER_INFO_PATH = '/api/v1/ui-data/footer-info';

/** Asks the server for its footer information once; the answer is not shown. */
export function useFooterInfo(): void {
  useEffect(() => {
    apiClient
      .get(FOOTER_INFO_PATH, { suppressErrorToast: true })
      .catch((error: unknown) => console.error('[useFooterInfo] Failed to fetch footer info:', errorMessage(error)));
  }, []);
}

export function LegalFooter({ forceLightMode = false }: { forceLightMode?: boolean }) {
  const { t } = useTranslation();
  useFooterInfo();
  const colours = forceLightMode
    ? { background: '#f1f3f5', borderTop: '1px solid #e9ecef', color: '#495057' }
    : {
        background: 'var(--mantine-color-gray-1)',
        borderTop: '1px solid var(--mantine-color-gray-4)',
        color: 'inherit',
      };
  const linkStyle = { color: colours.color, fontSize: '0.75rem' };
  return (
    <Group
      component="footer"
      justify="center"
      align="center"
      gap="md"
      style={{ height: 'var(--footer-height)', fontSize: '0.75rem', ...colours }}
    >
      <Anchor href={hostedUrl(PRIVACY_POLICY_PATH)} target="_blank" rel="noopener noreferrer" style={linkStyle}>
        {t('legal.privacy', 'Privacy Policy')}
      </Anchor>
      <Anchor href={hostedUrl(TERMS_OF_SERVICE_PATH)} target="_blank" rel="noopener noreferrer" style={linkStyle}>
        {t('legal.terms', 'Terms and Conditions')}
      </Anchor>
    </Group>
  );
}
