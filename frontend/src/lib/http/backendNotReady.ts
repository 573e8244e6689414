// The failure of a local-server request made before the server has a base
// address or is ready; the server-ready gate and the base-address lookup
// both raise it.

import { translate } from '../i18n/translate.ts';

export const BACKEND_NOT_READY = 'BACKEND_NOT_READY';

export class BackendNotReadyError extends Error {
  readonly code = BACKEND_NOT_READY;

  constructor(message: string) {
    super(message);
    this.name = 'BackendNotReadyError';
  }
}

export function backendNotReadyError(): BackendNotReadyError {
  return new BackendNotReadyError(translate('backendHealth.starting'));
}
