// Typed calls of the shell's own commands and of the facility commands the
// web UI uses. The plain calls reject with the shell's failure; the ones
// documented with a fallback log the failure and answer the fallback, so a
// failed command never stops the page.

import { invoke, errorMessage } from './bridge.ts';

export type ConnectionMode = 'saas' | 'selfhosted';

export interface ServerConfig {
  url: string;
}

export interface ConnectionConfig {
  mode: ConnectionMode;
  server_config: ServerConfig | null;
  lock_connection_mode: boolean;
}

export interface UserInfo {
  username: string;
  email: string | null;
}

async function withFallback<T>(call: Promise<T>, fallback: T, context: string): Promise<T> {
  try {
    return await call;
  } catch (error) {
    console.warn(context, errorMessage(error));
    return fallback;
  }
}

function toBytes(answer: unknown): ArrayBuffer {
  // Checked by tag: the answer may come from another realm's ArrayBuffer.
  if (Object.prototype.toString.call(answer) === '[object ArrayBuffer]') return answer as ArrayBuffer;
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]).buffer;
  throw new Error('The shell answered no bytes');
}

export const shellCommands = {
  getConnectionConfig: () => invoke<ConnectionConfig>('get_connection_config'),
  setConnectionMode: (mode: ConnectionMode, serverConfig: ServerConfig | null) =>
    invoke<null>('set_connection_mode', { mode, serverConfig }),
  isFirstLaunch: () => invoke<boolean>('is_first_launch'),
  resetSetupCompletion: () => invoke<null>('reset_setup_completion'),
  startBackend: () => invoke<string>('start_backend'),
  getBackendPort: () => invoke<number | null>('get_backend_port'),

  saveAuthToken: (token: string) => invoke<null>('save_auth_token', { token }),
  getAuthToken: () => invoke<string | null>('get_auth_token'),
  clearAuthToken: () => invoke<null>('clear_auth_token'),
  saveRefreshToken: (token: string) => invoke<null>('save_refresh_token', { token }),
  getRefreshToken: () => invoke<string | null>('get_refresh_token'),
  clearRefreshToken: () => invoke<null>('clear_refresh_token'),
  saveUserInfo: (username: string, email: string | null) => invoke<null>('save_user_info', { username, email }),
  getUserInfo: () => invoke<UserInfo | null>('get_user_info'),
  clearUserInfo: () => invoke<null>('clear_user_info'),

  getDeviceId: () => invoke<string>('get_device_id'),
  popOpenedFiles: () => invoke<string[]>('pop_opened_files'),
  isDefaultPdfHandler: () =>
    withFallback(invoke<boolean>('is_default_pdf_handler'), false, 'Failed to check default PDF handler:'),
  setAsDefaultPdfHandler: () => invoke<string>('set_as_default_pdf_handler'),

  taskLogAppend: (id: string, line: string) => invoke<null>('task_log_append', { id, line }),
  taskLogRead: (id: string) => withFallback(invoke<string>('task_log_read', { id }), '', 'Failed to read task log:'),
  taskLogOpen: (id: string) => invoke<null>('task_log_open', { id }),
  taskLogDelete: (id: string) => invoke<null>('task_log_delete', { id }),
  dailyLogAppend: (date: string, line: string) => invoke<null>('daily_log_append', { date, line }),
  dailyLogOpen: (date: string) => invoke<null>('daily_log_open', { date }),
};

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageDialogOptions {
  title: string;
  kind: MessageKind;
  okButtonLabel?: string;
  /** Labels of up to three buttons; the dialog answers the chosen label. */
  buttons?: { yes: string; no: string; cancel: string };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export const shellFacilities = {
  readFile: async (path: string) =>
    toBytes(await invoke<unknown>('plugin:fs|read_file', { path, options: {} }, { largeAnswer: true })),
  /** A Blob (a File of the workbench) is sent as it is, without being read into the page. */
  writeFile: (path: string, bytes: Uint8Array | Blob) =>
    invoke<null>('plugin:fs|write_file', { path, options: {} }, { body: bytes }),
  /** Writes a new file; fails ("File exists") when the path is taken, and leaves that file alone. */
  writeNewFile: (path: string, bytes: Uint8Array) =>
    invoke<null>('plugin:fs|write_file', { path, options: { createNew: true } }, { body: bytes }),
  message: (message: string, options: MessageDialogOptions) =>
    invoke<string>('plugin:dialog|message', {
      message,
      title: options.title,
      kind: options.kind,
      okButtonLabel: options.okButtonLabel ?? null,
      buttons: options.buttons ?? null,
    }),
  saveDialog: (options: SaveDialogOptions) => invoke<string | null>('plugin:dialog|save', { options }),
  /** The chosen path (a list of them when `multiple`), or null when cancelled. */
  openDialog: (options: OpenDialogOptions) => invoke<string | string[] | null>('plugin:dialog|open', { options }),
  destroyWindow: (label: string) => invoke<null>('plugin:window|destroy', { label }),
  appVersion: () => invoke<string>('plugin:app|version'),
  /** Opens a web address in the system browser (only http(s), mailto and tel are let through). */
  openInBrowser: (url: string) => invoke<null>('plugin:shell|open', { path: url }),
};

/** The label of the program's one window. */
export const MAIN_WINDOW = 'main';

/** The shell event of a user's request to close a window. */
export const CLOSE_REQUESTED_EVENT = 'window://close-requested';
export const FILES_CHANGED_EVENT = 'files-changed';
/** The shell event carrying a link of the program's URL scheme. */
export const DEEP_LINK_EVENT = 'deep-link';
