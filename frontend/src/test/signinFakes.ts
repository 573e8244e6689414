// Helpers of the sign-in tests: tokens, and the shell's sign-in commands
// over a keyring and a store kept in memory.

import { vi } from 'vitest';
import { CommandFailure, type FakeBridge } from './fakeBridge.ts';
import type { UserInfo } from '../lib/bridge/shellCommands.ts';

function base64url(text: string): string {
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** An unsigned token with this payload. */
export function makeToken(payload: Record<string, unknown>): string {
  return `${base64url('{"alg":"none"}')}.${base64url(JSON.stringify(payload))}.`;
}

/** A token that expires `seconds` from `nowMs` and was issued `lifetime` seconds before that. */
export function tokenExpiringIn(seconds: number, nowMs = Date.now(), lifetime = 3600): string {
  const exp = Math.floor(nowMs / 1000) + seconds;
  return makeToken({ sub: 'alice', exp, iat: exp - lifetime });
}

export interface FakeKeyring {
  authToken: string | null;
  refreshToken: string | null;
  userInfo: UserInfo | null;
  /** Commands that fail from now on. */
  failing: Set<string>;
}

const COMMANDS = [
  'save_auth_token',
  'get_auth_token',
  'clear_auth_token',
  'save_refresh_token',
  'get_refresh_token',
  'clear_refresh_token',
  'save_user_info',
  'get_user_info',
  'clear_user_info',
];

/** Serves the sign-in commands from memory, the way the shell keeps them. */
export function installKeyring(bridge: FakeBridge, initial: Partial<FakeKeyring> = {}): FakeKeyring {
  const keyring: FakeKeyring = { authToken: null, refreshToken: null, userInfo: null, failing: new Set(), ...initial };
  const run = (name: string, action: (args: Record<string, unknown>) => unknown) =>
    bridge.handle(name, (args) => {
      if (keyring.failing.has(name)) throw new CommandFailure(`${name} failed`);
      return action(args as Record<string, unknown>);
    });
  const set = (change: () => void) => {
    change();
    return null;
  };
  run('save_auth_token', ({ token }) => set(() => (keyring.authToken = String(token))));
  run('get_auth_token', () => keyring.authToken);
  run('clear_auth_token', () => set(() => (keyring.authToken = null)));
  run('save_refresh_token', ({ token }) => set(() => (keyring.refreshToken = String(token))));
  run('get_refresh_token', () => keyring.refreshToken);
  run('clear_refresh_token', () => set(() => (keyring.refreshToken = null)));
  run('save_user_info', ({ username, email }) =>
    set(() => (keyring.userInfo = { username: String(username), email: typeof email === 'string' ? email : null })),
  );
  run('get_user_info', () => keyring.userInfo);
  run('clear_user_info', () => set(() => (keyring.userInfo = null)));
  return keyring;
}

export function keyringCalls(bridge: FakeBridge): string[] {
  return bridge.calls.map((call) => call.command).filter((name) => COMMANDS.includes(name));
}

/** Lets every pending promise and zero-delay timer run (with fake timers). */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await vi.advanceTimersByTimeAsync(0);
  }
}
