// The desktop account logout: sign out, then start again on the sign-in page.
// The connection settings stay as they are: a provisioned server cannot be
// entered again once its file has been applied and removed.

import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { basePath } from '../../../../lib/basePath.ts';

export interface AccountLogoutDeps {
  /** Replaces the page with a fresh load of this address. */
  reloadAt: (address: string) => void;
}

const defaultDeps: AccountLogoutDeps = {
  reloadAt: (address) => {
    window.history.replaceState(null, '', address);
    window.location.reload();
  },
};

export async function accountLogout(
  signOut: () => Promise<unknown>,
  fallback: () => void,
  deps: AccountLogoutDeps = defaultDeps,
): Promise<void> {
  try {
    await signOut();
    deps.reloadAt(`${basePath()}/login`);
  } catch (error) {
    console.error('[accountLogout] Sign-out failed:', errorMessage(error));
    fallback();
  }
}
