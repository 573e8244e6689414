// Whether the server behind the page's own origin is up and whether it has
// sign-in switched off. Relative requests, no caching. In the program the
// page's origin is its own asset server, which answers unknown paths with
// the entry page: an OK answer that is not JSON counts as OK.

import { basePath } from '../../../../lib/basePath.ts';

export type ProbeStatus = 'starting' | 'up' | 'down';

export interface ProbeOutcome {
  status: ProbeStatus;
  loginDisabled: boolean;
}

export type PageFetch = (input: string, init?: RequestInit) => Promise<Response>;

export const STATUS_PATH = '/api/v1/info/status';
export const LOGIN_DATA_PATH = '/api/v1/proprietary/ui-data/login';

async function jsonOf(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return null;
  }
}

function member(value: unknown, name: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
}

export async function probeServer(pageFetch: PageFetch = (input, init) => fetch(input, init)): Promise<ProbeOutcome> {
  const init: RequestInit = { cache: 'no-store' };
  let status: ProbeStatus;
  try {
    const response = await pageFetch(`${basePath()}${STATUS_PATH}`, init);
    if (response.ok) {
      if (member(await jsonOf(response), 'status') === 'UP') return { status: 'up', loginDisabled: false };
      status = 'starting';
    } else {
      status = response.status === 404 || response.status === 503 ? 'starting' : 'down';
    }
  } catch {
    status = 'down';
  }

  let loginDisabled = false;
  try {
    const response = await pageFetch(`${basePath()}${LOGIN_DATA_PATH}`, init);
    if (response.ok) {
      status = 'up';
      loginDisabled = member(await jsonOf(response), 'enableLogin') === false;
    } else if (response.status === 404) {
      status = 'up';
      loginDisabled = true;
    } else {
      status = response.status === 503 ? 'starting' : 'down';
    }
  } catch {
    // No answer: the first request's verdict stands.
  }
  return { status, loginDisabled };
}
