import { configure } from '@testing-library/dom';
import { afterAll, afterEach } from 'vitest';
import { uninstallFakeBridge } from './fakeBridge.ts';

// Tell React that tests drive it through act(), so renders and effects are
// flushed before assertions run.
declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// findBy… and waitFor give up after this long: a limit on a fault, not an
// expectation of speed.
configure({ asyncUtilTimeout: 30000 });

afterEach(() => {
  uninstallFakeBridge();
  // Suites that run in node (no page) have no web storage.
  globalThis.localStorage?.clear();
  globalThis.sessionStorage?.clear();
});

// The component toolkit's transitions end on their own timers (a few hundred
// ms), which unmounting does not clear. A test file that ends while a dialog
// is still opening or closing would have such a timer fire after its page is
// gone; timers fire in order of expiry, so one timer set past theirs lets
// them run first. (The timer is the real one even where a test left fake
// timers installed.)
const realSetTimeout = globalThis.setTimeout;
afterAll(async () => {
  if (typeof window !== 'undefined') await new Promise((resolve) => realSetTimeout(resolve, 1000));
});

export {};

// jsdom lacks what the component toolkit asks of the browser.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
if (typeof window !== 'undefined' && !('ResizeObserver' in window)) {
  class ResizeObserverStub {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  (window as unknown as { ResizeObserver: typeof ResizeObserverStub }).ResizeObserver = ResizeObserverStub;
}
