// The sign-in page's rules, free of React: providers, what the page shows,
// when the automatic single sign-on may start, and the messages a page
// address carries.

export interface ProviderInfo {
  id: string;
  key: string;
  label: string;
  icon: string;
}

const KNOWN_PROVIDERS: Record<string, { label: string; icon: string }> = {
  google: { label: 'Google', icon: 'google.svg' },
  github: { label: 'GitHub', icon: 'github.svg' },
  apple: { label: 'Apple', icon: 'apple.svg' },
  azure: { label: 'Microsoft', icon: 'microsoft.svg' },
  keycloak: { label: 'Keycloak', icon: 'keycloak.svg' },
  cloudron: { label: 'Cloudron', icon: 'cloudron.svg' },
  authentik: { label: 'Authentik', icon: 'authentik.svg' },
  oidc: { label: 'OIDC', icon: 'oidc.svg' },
};

/** A provider identifier (a path on the server) with its label and icon; its key is the last segment. */
export function providerInfo(id: string): ProviderInfo {
  const key = id.split('/').pop() ?? id;
  const known = KNOWN_PROVIDERS[key];
  if (known) return { id, key, ...known };
  return { id, key, label: key.charAt(0).toUpperCase() + key.slice(1), icon: 'oidc.svg' };
}

/** The provider identifiers: the keys of the server's `providerList`, in order. */
export function providerIds(providerList: unknown): string[] {
  return providerList !== null && typeof providerList === 'object' && !Array.isArray(providerList)
    ? Object.keys(providerList as Record<string, unknown>)
    : [];
}

export function passwordAllowed(loginMethod: string): boolean {
  return loginMethod === 'all' || loginMethod === 'normal';
}

/** What the sign-in card shows for the method, the providers and whether the form was opened. */
export function loginLayout(loginMethod: string, providerCount: number, formShown: boolean) {
  const password = passwordAllowed(loginMethod);
  const ssoOnly = !password;
  return {
    ssoOnly,
    loneProvider: ssoOnly && providerCount === 1,
    showDivider: providerCount > 0 && password,
    showEmailButton: providerCount > 0 && password && !formShown,
    showForm: formShown && password,
  };
}

/** Whether the form is open once the providers or the method changed. */
export function formShownAfter(current: boolean, providerCount: number, loginMethod: string): boolean {
  const password = passwordAllowed(loginMethod);
  if (providerCount === 0 && password) return true;
  if (!password) return false;
  return current;
}

/** A stored counter; anything that is not a finite number counts as 0. */
export function readCounter(stored: string | null): number {
  if (stored === null || stored.trim() === '') return 0;
  const value = Number(stored);
  return Number.isFinite(value) ? value : 0;
}

export interface AutoSsoInputs {
  ssoAutoLogin: boolean;
  loginDisabled: boolean;
  sessionLoading: boolean;
  hasSession: boolean;
  probeUp: boolean;
  errorPending: boolean;
  errorCount: number;
  attemptCount: number;
  signedOut: boolean;
  loginMethod: string;
  providerCount: number;
}

export const MAX_AUTO_SSO_ATTEMPTS = 2;
export const MAX_AUTO_SSO_ERRORS = 1;

/** Whether the page may start the lone provider's sign-on by itself. */
export function autoSsoAllowed(i: AutoSsoInputs): boolean {
  return (
    i.ssoAutoLogin &&
    !i.loginDisabled &&
    !i.sessionLoading &&
    !i.hasSession &&
    i.probeUp &&
    !i.errorPending &&
    i.errorCount < MAX_AUTO_SSO_ERRORS &&
    i.attemptCount < MAX_AUTO_SSO_ATTEMPTS &&
    !i.signedOut &&
    !passwordAllowed(i.loginMethod) &&
    i.providerCount === 1
  );
}

export const SUCCESS_MESSAGES: Record<string, string> = {
  accountCreated: 'login.accountCreatedSuccess',
  passwordChanged: 'login.passwordChangedSuccess',
  credsUpdated: 'login.credentialsUpdated',
};

const ERROR_PARAMS = ['error', 'error_description', 'error_code', 'sso_error', 'oauth_error', 'saml_error', 'login_error'];

export interface AddressMessages {
  email: string | null;
  expired: boolean;
  /** Translation key of the success text. */
  successKey: string | null;
  /** An error's text as the address gives it; `ssoFailed` when the address names an error without a text. */
  error: { text: string } | { ssoFailed: true } | null;
}

/** The messages of the page address and of the navigation state's `error`. */
export function addressMessages(search: string, stateError: unknown): AddressMessages {
  const params = new URLSearchParams(search);
  const successKey = SUCCESS_MESSAGES[params.get('messageType') ?? ''] ?? null;
  let error: AddressMessages['error'] = null;
  if (typeof stateError === 'string' && stateError !== '') {
    error = { text: stateError };
  } else {
    const named = ERROR_PARAMS.map((name) => params.get(name)).find((value) => value !== null && value !== '');
    if (named) error = { text: named };
    else {
      for (const [name, value] of params) {
        if (name.toLowerCase().includes('error')) {
          error = value === '' ? { ssoFailed: true } : { text: value };
          break;
        }
      }
    }
  }
  return { email: params.get('email'), expired: params.get('expired') === 'true', successKey, error };
}

/** Keeps the digits of a one-time code, at most six. */
export function codeDigits(input: string): string {
  return input.replace(/\D/g, '').slice(0, 6);
}

/** Whether the sign-in pages leave out the image carousel. */
export function isNarrowLayout(width: number, height: number): boolean {
  return Math.min(1180, 0.96 * width) / 2 < 470 || height < 740;
}
