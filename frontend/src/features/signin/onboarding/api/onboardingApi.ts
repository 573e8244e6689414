// The server calls of onboarding: the runtime state after sign-in, the
// first-login password change, the two-factor setup and the analytics choice.

import { apiClient } from '../../../../lib/http/apiClient.ts';
import { isHttpError } from '../../../../lib/http/shellHttpClient.ts';
import { mfaRequiredBy, type RuntimeState } from './flow.ts';

type Runtime = Pick<RuntimeState, 'requiresPasswordChange' | 'firstLoginUsername' | 'usingDefaultCredentials' | 'requiresMfaSetup'>;

const record = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? (value as Record<string, unknown>) : {});

export async function fetchRuntimeState(): Promise<Runtime> {
  const [account, login] = await Promise.all([
    apiClient.get<unknown>('/api/v1/proprietary/ui-data/account'),
    apiClient.get<unknown>('/api/v1/proprietary/ui-data/login'),
  ]);
  const a = record(account.data);
  const l = record(login.data);
  return {
    requiresPasswordChange: a.changeCredsFlag === true,
    firstLoginUsername: typeof a.username === 'string' ? a.username : '',
    usingDefaultCredentials: l.showDefaultCredentials === true,
    requiresMfaSetup: mfaRequiredBy(a.settings),
  };
}

/** A text member of an error answer, if any. */
export function answerText(error: unknown, member: 'message' | 'error'): string | null {
  if (!isHttpError(error)) return null;
  const value = record(error.response?.data)[member];
  return typeof value === 'string' && value.trim() ? value : null;
}

export async function changePasswordOnLogin(currentPassword: string, newPassword: string, confirmPassword: string): Promise<void> {
  const form = new FormData();
  form.append('currentPassword', currentPassword);
  form.append('newPassword', newPassword);
  form.append('confirmPassword', confirmPassword);
  await apiClient.post('/api/v1/user/change-password-on-login', form);
}

export interface MfaSetup {
  otpauthUri: string;
  secret: string;
}

export async function requestMfaSetup(): Promise<MfaSetup> {
  const { data } = await apiClient.get<unknown>('/api/v1/auth/mfa/setup', { suppressErrorToast: true });
  const body = record(data);
  if (typeof body.otpauthUri !== 'string' || typeof body.secret !== 'string') throw new Error('The setup answer has no key');
  return { otpauthUri: body.otpauthUri, secret: body.secret };
}

/** A 401 here is a wrong code, not a lapsed session: no refresh, no sign-in page. */
export async function enableMfa(code: string): Promise<void> {
  await apiClient.post('/api/v1/auth/mfa/enable', { code }, { skipAuthRedirect: true });
}

export async function cancelMfaSetup(): Promise<void> {
  await apiClient.post('/api/v1/auth/mfa/setup/cancel', undefined, { suppressErrorToast: true });
}

export async function updateEnableAnalytics(enabled: boolean): Promise<void> {
  const form = new FormData();
  form.append('enabled', enabled ? 'true' : 'false');
  await apiClient.post('/api/v1/settings/update-enable-analytics', form);
}
