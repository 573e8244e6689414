import { describe, expect, it } from 'vitest';
import { apiClient } from '../lib/http/apiClient.ts';
import { AUTOMATION_HANDLE, exposeToAutomation } from './automation.ts';

describe('the automation handle', () => {
  // Only a web view under WebDriver reports webdriver true; a user's window
  // (false, or a web view without the property) has no handle.
  it.each([
    [true, true],
    [false, false],
    [undefined, false],
  ])('with navigator.webdriver %s the handle is there: %s', (webdriver, present) => {
    const target = {} as Window;
    exposeToAutomation({ webdriver } as Pick<Navigator, 'webdriver'>, target);
    expect(AUTOMATION_HANDLE in target).toBe(present);
    if (present) expect(target.__QPDF_AUTOMATION__?.apiClient).toBe(apiClient);
  });
});
