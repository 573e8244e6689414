// Registration of this installation with the hosted service. A successful
// registration yields the device token that authorises conversion calls.

import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { plainHttpClient } from '../../../lib/http/plainHttpClient.ts';
import { maskJsonValue, maskText } from '../../../lib/logs/masking.ts';
import { deviceIdService } from './deviceIdService.ts';
import { hostedUrl } from './hostedService.ts';

export const DEVICE_TOKEN_KEY = 'tevkpdf_device_token';
export const DEVICE_REGISTERED_EVENT = 'tevkpdf-device-registered';
export const REGISTER_PATH = '/client/device/register';
export const REGISTER_TIMEOUT_MS = 30000;

export interface DeviceRegistration {
  token: string;
}

export interface DeviceRegisteredDetail {
  success: boolean;
}

interface RegisterAnswer {
  code?: unknown;
  message?: unknown;
  data?: { token?: unknown } | null;
}

interface HttpFailure {
  message?: string;
  code?: string;
  response?: { status?: number; data?: unknown };
}

const WINDOWS_VERSIONS: Record<string, string> = {
  '10.0': 'Windows 10/11',
  '6.3': 'Windows 8.1',
  '6.2': 'Windows 8',
  '6.1': 'Windows 7',
};

/** The operating-system label sent with a registration, from a user agent. */
export function osLabel(userAgent: string): string {
  const mac = /Mac OS X (\d+(?:_\d+)*)/.exec(userAgent);
  if (mac) return `macOS ${mac[1]!.replace(/_/g, '.')}`;
  const windows = /Windows NT (\d+(?:\.\d+)*)/.exec(userAgent);
  if (windows) return WINDOWS_VERSIONS[windows[1]!] ?? `Windows NT ${windows[1]}`;
  const linux = /Linux ([^;)]+)/.exec(userAgent);
  if (linux) return `Linux ${linux[1]!.trim()}`;
  return 'Unknown OS';
}

function currentUserAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export class DeviceRegisterService {
  private pending: Promise<DeviceRegistration | null> | null = null;

  /** One registration; concurrent callers share the pending one. Null after a failure. */
  register(): Promise<DeviceRegistration | null> {
    if (!this.pending) {
      this.pending = this.attempt().finally(() => {
        this.pending = null;
      });
    }
    return this.pending;
  }

  async registerWithRetry(attempts = 8, waitMs = 1000): Promise<DeviceRegistration | null> {
    for (let attempt = 1; attempt <= attempts; attempt++) {
      console.info(`[DeviceRegisterService] 🔁 attempt ${attempt}/${attempts}`);
      const result = await this.register();
      if (result) {
        console.info(`[DeviceRegisterService] ✅ succeeded on attempt ${attempt}/${attempts}`);
        return result;
      }
      if (attempt < attempts) {
        console.info(`[DeviceRegisterService] ⏳ attempt ${attempt} failed, waiting ${waitMs}ms before retry...`);
        await wait(waitMs);
      }
    }
    console.warn(`[DeviceRegisterService] ❌ giving up after ${attempts} attempts`);
    return null;
  }

  getCachedToken(): string | null {
    try {
      return sessionStorage.getItem(DEVICE_TOKEN_KEY);
    } catch {
      return null;
    }
  }

  private async attempt(): Promise<DeviceRegistration | null> {
    try {
      return await this.send();
    } catch (error) {
      console.error('[DeviceRegisterService] Registration failed:', errorMessage(error));
      return null;
    }
  }

  private async send(): Promise<DeviceRegistration> {
    const deviceId = await deviceIdService.get();
    const body = {
      device_id: deviceId,
      motherboard_serial: deviceId,
      os_version: osLabel(currentUserAgent()),
      system_drive_serial: deviceId,
    };
    let response: { data: RegisterAnswer; status: number };
    try {
      response = await plainHttpClient.post<RegisterAnswer>(hostedUrl(REGISTER_PATH), body, {
        headers: { 'Content-Type': 'application/json', 'X-Device-Id': deviceId },
        responseType: 'json',
        timeout: REGISTER_TIMEOUT_MS,
      });
    } catch (error) {
      const failure = (error ?? {}) as HttpFailure;
      console.error(`[DeviceRegisterService] ❌ Network/HTTP error during ${REGISTER_PATH}:`, {
        message: maskText(failure.message ?? errorMessage(error)),
        code: failure.code,
        status: failure.response?.status,
        data: maskJsonValue(failure.response?.data),
      });
      throw error;
    }

    const answer = (response.data ?? {}) as RegisterAnswer;
    console.info('[DeviceRegisterService] Response:', { status: response.status, data: maskJsonValue(answer) });
    if (answer.code !== 0) {
      console.error('[DeviceRegisterService] ❌ Server returned error:', {
        code: answer.code,
        message: typeof answer.message === 'string' ? maskText(answer.message) : answer.message,
      });
      throw new Error(`Device registration error: ${String(answer.message ?? '')}`);
    }
    const token = answer.data?.token;
    if (typeof token !== 'string' || token === '') {
      throw new Error('Device registration error: the answer carries no token');
    }
    try {
      sessionStorage.setItem(DEVICE_TOKEN_KEY, token);
    } catch (error) {
      console.warn('[DeviceRegisterService] Failed to store the device token:', errorMessage(error));
    }
    return { token };
  }
}

export const deviceRegisterService = new DeviceRegisterService();
