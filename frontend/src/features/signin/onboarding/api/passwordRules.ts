// The first-login form's checks, in the order the first failing one wins.

export const MIN_PASSWORD_LENGTH = 8;

export type PasswordProblem =
  | 'firstLogin.allFieldsRequired'
  | 'firstLogin.passwordsDoNotMatch'
  | 'firstLogin.passwordTooShort'
  | 'firstLogin.passwordMustBeDifferent';

export function canSubmitPassword(newPassword: string, confirmation: string): boolean {
  return newPassword.length >= MIN_PASSWORD_LENGTH && confirmation.length >= MIN_PASSWORD_LENGTH;
}

export function passwordProblem(current: string, newPassword: string, confirmation: string): PasswordProblem | null {
  if (!current || !newPassword || !confirmation) return 'firstLogin.allFieldsRequired';
  if (newPassword !== confirmation) return 'firstLogin.passwordsDoNotMatch';
  if (newPassword.length < MIN_PASSWORD_LENGTH) return 'firstLogin.passwordTooShort';
  if (newPassword === current) return 'firstLogin.passwordMustBeDifferent';
  return null;
}

/** The code field keeps digits only, at most six. */
export const mfaCodeInput = (value: string) => value.replace(/\D/g, '').slice(0, 6);
