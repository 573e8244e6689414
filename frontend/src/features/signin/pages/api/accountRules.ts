// The checks of the sign-up and invitation forms.

export interface SignupFields {
  email: string;
  password: string;
  confirmPassword: string;
}

export type SignupErrors = Partial<Record<keyof SignupFields, string>>;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const SIGNUP_MIN_PASSWORD = 6;
/** The confirmation appears from this password length on. */
export const CONFIRM_FROM_LENGTH = 4;

/** Every failing field with the translation key of its message. */
export function validateSignup({ email, password, confirmPassword }: SignupFields): SignupErrors {
  const errors: SignupErrors = {};
  if (!email.trim()) errors.email = 'signup.emailRequired';
  else if (!EMAIL.test(email.trim())) errors.email = 'signup.invalidEmail';
  if (!password) errors.password = 'signup.passwordRequired';
  else if (password.length < SIGNUP_MIN_PASSWORD) errors.password = 'signup.passwordTooShort';
  if (!confirmPassword) errors.confirmPassword = 'signup.confirmPasswordRequired';
  else if (confirmPassword !== password) errors.confirmPassword = 'signup.passwordsDoNotMatch';
  return errors;
}

/** The first failing check of the invitation form, as a translation key, or null. */
export function validateInvite(emailRequired: boolean, email: string, password: string, confirmPassword: string): string | null {
  if (emailRequired && !email.trim()) return 'invite.emailRequired';
  if (emailRequired && !email.includes('@')) return 'invite.invalidEmail';
  if (!password) return 'invite.passwordRequired';
  if (password !== confirmPassword) return 'invite.passwordMismatch';
  return null;
}

/** The invitation's expiry as date and time in the user's locale; null when it is not a date. */
export function expiryParts(expiresAt: unknown, locale: string): { date: string; time: string } | null {
  if (typeof expiresAt !== 'string' && typeof expiresAt !== 'number') return null;
  const when = new Date(expiresAt);
  if (Number.isNaN(when.getTime())) return null;
  let formatLocale: string | undefined = locale;
  try {
    Intl.DateTimeFormat.supportedLocalesOf([locale]);
  } catch {
    formatLocale = undefined;
  }
  return {
    date: new Intl.DateTimeFormat(formatLocale, { dateStyle: 'medium' }).format(when),
    time: new Intl.DateTimeFormat(formatLocale, { timeStyle: 'short' }).format(when),
  };
}
