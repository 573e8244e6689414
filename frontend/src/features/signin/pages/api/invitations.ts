// The invitation requests. The token is sent as one path segment.

import { apiClient } from '../../../../lib/http/apiClient.ts';
import { isHttpError } from '../../../../lib/http/shellHttpClient.ts';

export interface Invitation {
  emailRequired: boolean;
  email: string | null;
  expiresAt: string | null;
}

function member(value: unknown, name: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
}

/** The server's `error`, else the failure's text; null when neither has one. */
export function invitationErrorText(failure: unknown): string | null {
  let data = isHttpError(failure) ? failure.response?.data : undefined;
  if (typeof data === 'string') {
    try {
      data = JSON.parse(data) as unknown;
    } catch {
      data = undefined;
    }
  }
  const error = member(data, 'error');
  if (typeof error === 'string' && error !== '') return error;
  const text = failure instanceof Error ? failure.message : '';
  return text || null;
}

export async function validateInvitation(token: string): Promise<Invitation> {
  const { data: body } = await apiClient.get<string>(`/api/v1/invite/validate/${encodeURIComponent(token)}`, {
    suppressErrorToast: true,
    responseType: 'text',
  });
  let data: unknown;
  try {
    data = JSON.parse(body);
  } catch {
    data = null;
  }
  // An answer that is no invitation record fails with the page's own text.
  if (data === null || typeof data !== 'object' || Array.isArray(data)) throw new Error('');
  const email = member(data, 'email');
  const expiresAt = member(data, 'expiresAt');
  return {
    emailRequired: member(data, 'emailRequired') === true,
    email: typeof email === 'string' && email !== '' ? email : null,
    expiresAt: typeof expiresAt === 'string' || typeof expiresAt === 'number' ? String(expiresAt) : null,
  };
}

export async function acceptInvitation(token: string, password: string, email: string | null): Promise<void> {
  const form = new FormData();
  if (email !== null) form.append('email', email.trim().toLowerCase());
  form.append('password', password);
  await apiClient.post(`/api/v1/invite/accept/${encodeURIComponent(token)}`, form, {
    suppressErrorToast: true,
    responseType: 'text',
  });
}
