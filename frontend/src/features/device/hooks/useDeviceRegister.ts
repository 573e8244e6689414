// The start-up registration with the hosted service: once per page life, in
// parallel with the rest of the start-up; its end is announced on the window.

import { useEffect, useRef } from 'react';
import { errorMessage } from '../../../lib/bridge/bridge.ts';
import {
  DEVICE_REGISTERED_EVENT,
  deviceRegisterService,
  type DeviceRegisteredDetail,
} from '../api/deviceRegisterService.ts';

export const STARTUP_ATTEMPTS = 10;
export const STARTUP_RETRY_WAIT_MS = 1200;

export function useDeviceRegister(): void {
  const started = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    console.info(`[useDeviceRegister] 🚀 starting registerWithRetry(${STARTUP_ATTEMPTS}, ${STARTUP_RETRY_WAIT_MS})`);
    const began = Date.now();
    void deviceRegisterService
      .registerWithRetry(STARTUP_ATTEMPTS, STARTUP_RETRY_WAIT_MS)
      .catch(() => null)
      .then((result) => {
        if (!mounted.current) return;
        const elapsed = Date.now() - began;
        const success = result !== null && typeof result.token === 'string' && result.token !== '';
        if (success) console.info(`[useDeviceRegister] ✅ device registered in ${elapsed}ms`);
        else console.warn(`[useDeviceRegister] ❌ device registration failed after ${elapsed}ms`);
        try {
          window.dispatchEvent(
            new CustomEvent<DeviceRegisteredDetail>(DEVICE_REGISTERED_EVENT, { detail: { success } }),
          );
        } catch (error) {
          console.warn('[useDeviceRegister] Failed to send the registration event:', errorMessage(error));
        }
      });
  }, []);
}
