import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { maskText, safeErrorMessage } from '../lib/logs/masking.ts';

function ErrorFallback() {
  const { t } = useTranslation();
  return <div role="alert">{t('app.somethingWentWrong')}</div>;
}

/** Logs a rendering failure with where it happened and shows a short notice instead. */
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo) {
    console.error(
      '[ErrorBoundary]',
      safeErrorMessage(error),
      maskText(error.stack ?? ''),
      info.componentStack,
      // The address without query and fragment: they may carry tokens.
      window.location.origin + window.location.pathname,
    );
  }

  override render() {
    return this.state.failed ? <ErrorFallback /> : this.props.children;
  }
}
