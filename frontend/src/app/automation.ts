// The page's handle for the benchmarks in bench/ that drive the program
// through WebDriver: the document-server client itself, so that a bench
// times the requests the web UI makes rather than a copy of them. It exists
// only in a web view under an automation session (the web view then reports
// `navigator.webdriver`); a user's window never has it. It gives a script of
// the page nothing it could not do already through the bridge.

import { apiClient } from '../lib/http/apiClient.ts';

export const AUTOMATION_HANDLE = '__QPDF_AUTOMATION__';

export interface AutomationHandle {
  readonly apiClient: typeof apiClient;
}

declare global {
  interface Window {
    __QPDF_AUTOMATION__?: AutomationHandle;
  }
}

/** Puts the handle on `target` when `nav` says the page is driven by WebDriver. */
export function exposeToAutomation(nav: Pick<Navigator, 'webdriver'> = navigator, target: Window = window): void {
  if (nav.webdriver !== true) return;
  Object.defineProperty(target, AUTOMATION_HANDLE, { value: Object.freeze({ apiClient }), configurable: true });
}
