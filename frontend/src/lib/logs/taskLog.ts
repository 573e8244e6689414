// Task logs: one log per hosted conversion task, kept by the shell, with a
// local-storage fallback outside the shell or when the shell fails.

import { errorMessage, isInShell } from '../bridge/bridge.ts';
import { shellCommands } from '../bridge/shellCommands.ts';
import { appendCapped } from './dailyLog.ts';
import { maskText } from './masking.ts';

export type TaskLogLevel = 'INFO' | 'WARN' | 'ERROR';

export const TASK_FALLBACK_PREFIX = 'taskLog::';
export const TASK_FALLBACK_LIMIT = 204800;
const MAX_ID_LENGTH = 128;

/** The id the shell accepts: ASCII letters, digits, "-" and "_", at most 128 characters, never empty. */
export function sanitizeTaskLogId(id: string): string {
  const clean = id.replace(/[^A-Za-z0-9_-]/g, '_').slice(0, MAX_ID_LENGTH);
  return clean === '' ? 'task' : clean;
}

/** One line; whatever the message carries, credentials are masked. */
export function formatTaskLine(level: TaskLogLevel, message: string, now: Date = new Date()): string {
  return `[${now.toISOString()}] ${level.padEnd(5, ' ')} ${maskText(message)}`;
}

function fallbackKey(id: string): string {
  return TASK_FALLBACK_PREFIX + sanitizeTaskLogId(id);
}

function readFallback(id: string): string {
  try {
    return localStorage.getItem(fallbackKey(id)) ?? '';
  } catch {
    return '';
  }
}

function removeFallback(id: string): void {
  try {
    localStorage.removeItem(fallbackKey(id));
  } catch {
    // Nothing to remove.
  }
}

/** Text after "]", blanks, the level and blanks, up to the end of the line. */
const LEVEL_LINE = /\]\s+(ERROR|WARN)\s+(.+)$/;

/** The text of the last ERROR line, else of the last WARN line, else "". */
export function findLastErrorLine(text: string): string {
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== '');
  let warning = '';
  for (let i = lines.length - 1; i >= 0; i--) {
    const match = LEVEL_LINE.exec(lines[i]!);
    if (!match) continue;
    const found = match[2]!.trim();
    if (match[1] === 'ERROR') return found;
    if (warning === '') warning = found;
  }
  return warning;
}

export const taskLog = {
  /** Writes one line; never fails and never makes the caller wait. */
  write(id: string, level: TaskLogLevel, message: string): void {
    try {
      const line = formatTaskLine(level, message);
      if (!isInShell()) {
        appendCapped(fallbackKey(id), line, TASK_FALLBACK_LIMIT);
        return;
      }
      shellCommands.taskLogAppend(sanitizeTaskLogId(id), line).catch((error: unknown) => {
        console.warn('[taskLog] Failed to write log line:', errorMessage(error));
        appendCapped(fallbackKey(id), line, TASK_FALLBACK_LIMIT);
      });
    } catch {
      // Logging never fails its caller.
    }
  },

  /** The whole log, or "" when there is none or it cannot be read. */
  async read(id: string): Promise<string> {
    if (!isInShell()) return readFallback(id);
    try {
      return (await shellCommands.taskLogRead(sanitizeTaskLogId(id))) ?? '';
    } catch (error) {
      console.warn('[taskLog] Failed to read log:', errorMessage(error));
      return '';
    }
  },

  /** Opens the log for the user. Inside the shell a failure goes to the caller. */
  async open(id: string): Promise<void> {
    if (isInShell()) {
      await shellCommands.taskLogOpen(sanitizeTaskLogId(id));
      return;
    }
    console.log(`===== Task log: ${id} =====`);
    console.log(readFallback(id));
    console.log('===== End =====');
  },

  async delete(id: string): Promise<void> {
    if (isInShell()) {
      try {
        await shellCommands.taskLogDelete(sanitizeTaskLogId(id));
        return;
      } catch (error) {
        console.warn('[taskLog] Failed to delete log:', errorMessage(error));
      }
    }
    removeFallback(id);
  },

  async lastErrorLine(id: string): Promise<string> {
    return findLastErrorLine(await taskLog.read(id));
  },
};

export interface TaskLogger {
  readonly id: string;
  info(message: string): void;
  warn(message: string): void;
  error(message: string): void;
}

export function createTaskLogger(id: string): TaskLogger {
  return {
    id,
    info: (message) => taskLog.write(id, 'INFO', message),
    warn: (message) => taskLog.write(id, 'WARN', message),
    error: (message) => taskLog.write(id, 'ERROR', message),
  };
}
