// What React itself prints of a rendering failure, without the credentials an
// error's message or stack may carry (an address with a token, for instance).

import type { ErrorInfo } from 'react';
import { maskText, safeErrorMessage } from '../lib/logs/masking.ts';

function report(level: 'error' | 'warn', title: string, error: unknown, info: ErrorInfo): void {
  const stack = error instanceof Error && error.stack ? maskText(error.stack) : '';
  console[level](title, safeErrorMessage(error), stack, info.componentStack ?? '');
}

export const rootErrorOptions = {
  onCaughtError: (error: unknown, info: ErrorInfo) => report('error', '[React] Rendering failed:', error, info),
  onUncaughtError: (error: unknown, info: ErrorInfo) => report('error', '[React] Rendering failed, uncaught:', error, info),
  onRecoverableError: (error: unknown, info: ErrorInfo) => report('warn', '[React] Recovered from:', error, info),
};
