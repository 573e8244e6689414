import { useEffect, useRef } from 'react';
import type { WorkbenchViewHandlers } from '../api/navigationService.ts';
import { useNavigationActions } from '../components/NavigationProvider.tsx';

/**
 * Offers the shown view's apply, export, discard and copy handlers to the
 * unsaved-changes dialog and the rail's save button while the calling
 * component is mounted. The latest handlers are called; registering again
 * happens only when the set of offered handlers changes.
 */
export function useWorkbenchViewHandlers(handlers: WorkbenchViewHandlers): void {
  const { registerViewHandlers } = useNavigationActions();
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  const offered = `${!!handlers.apply}${!!handlers.export}${!!handlers.discard}${!!handlers.saveAsCopy}`;
  useEffect(() => {
    const current = latest.current;
    const wrapped: WorkbenchViewHandlers = {};
    if (current.apply) wrapped.apply = () => latest.current.apply?.() ?? Promise.resolve(false);
    if (current.export) wrapped.export = () => latest.current.export?.() ?? Promise.resolve(false);
    if (current.discard) wrapped.discard = () => latest.current.discard?.();
    if (current.saveAsCopy) wrapped.saveAsCopy = () => latest.current.saveAsCopy?.() ?? Promise.resolve(null);
    return registerViewHandlers(wrapped);
  }, [registerViewHandlers, offered]);
}
