// The daily log: one file per local calendar day, kept by the shell. Outside
// the shell, or when the shell refuses a line, the entries go to local storage.

import { errorMessage, isInShell } from '../bridge/bridge.ts';
import { shellCommands } from '../bridge/shellCommands.ts';
import { maskText } from './masking.ts';

export type DailyLogLevel = 'INFO' | 'ERROR';

export const DAILY_FALLBACK_PREFIX = 'tevkpdf_daily_log_';
export const DAILY_FALLBACK_LIMIT = 200000;
export const NO_ENTRIES_TODAY = '(no log entries today)';
export const OPENED_PAGE_LIFETIME_MS = 60000;

function pad(value: number, width = 2): string {
  return String(value).padStart(width, '0');
}

/** The local date "YYYY-MM-DD" that names a day's log. */
export function dailyLogDate(now: Date = new Date()): string {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** One entry; whatever the message carries, credentials are masked. */
export function formatDailyEntry(level: DailyLogLevel, message: string, now: Date = new Date()): string {
  return `[${now.toISOString()}] [${level}] ${maskText(message)}`;
}

export function dailyFallbackKey(date: string): string {
  return DAILY_FALLBACK_PREFIX + date;
}

/** Appends a line to a local-storage log, keeping only its last `limit` characters. */
export function appendCapped(key: string, line: string, limit: number): void {
  try {
    const next = (localStorage.getItem(key) ?? '') + line + '\n';
    localStorage.setItem(key, next.length > limit ? next.slice(next.length - limit) : next);
  } catch {
    // Local storage is full or unavailable: the line is dropped.
  }
}

async function appendInShell(date: string, line: string): Promise<void> {
  try {
    await shellCommands.dailyLogAppend(date, line);
  } catch (error) {
    console.warn('[dailyLog] Failed to append to the daily log:', errorMessage(error));
    appendCapped(dailyFallbackKey(date), line, DAILY_FALLBACK_LIMIT);
  }
}

export const dailyLog = {
  /** Writes one entry into today's log; never fails and never makes the caller wait. */
  append(level: DailyLogLevel, message: string): void {
    try {
      const now = new Date();
      const date = dailyLogDate(now);
      const line = formatDailyEntry(level, message, now);
      if (isInShell()) void appendInShell(date, line);
      else appendCapped(dailyFallbackKey(date), line, DAILY_FALLBACK_LIMIT);
    } catch {
      // Logging never fails its caller.
    }
  },

  info(message: string): void {
    dailyLog.append('INFO', message);
  },

  error(message: string): void {
    dailyLog.append('ERROR', message);
  },

  /** Opens today's log for the user. Inside the shell a failure goes to the caller. */
  async openToday(): Promise<void> {
    const date = dailyLogDate();
    if (isInShell()) {
      await shellCommands.dailyLogOpen(date);
      return;
    }
    let text: string | null = null;
    try {
      text = localStorage.getItem(dailyFallbackKey(date));
    } catch {
      text = null;
    }
    const blob = new Blob([text || NO_ENTRIES_TODAY], { type: 'text/plain;charset=utf-8' });
    const url = URL.createObjectURL(blob);
    window.open(url, '_blank');
    setTimeout(() => URL.revokeObjectURL(url), OPENED_PAGE_LIFETIME_MS);
  },
};
