import { ShellHttpClient } from './shellHttpClient.ts';

/** For calls that carry their own absolute URL and headers: the defaults, no interceptors. */
export const plainHttpClient = new ShellHttpClient();
