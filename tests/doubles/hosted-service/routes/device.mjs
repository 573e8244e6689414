// Device registration: any well-formed request gets a fresh random token.

import { randomBytes } from 'node:crypto';

const REQUIRED = ['device_id', 'motherboard_serial', 'os_version', 'system_drive_serial'];

export const deviceRoutes = {
  'POST /client/device/register': (request, state) => {
    const body = request.json;
    if (!body || typeof body !== 'object' || REQUIRED.some((member) => typeof body[member] !== 'string')) {
      return { status: 400, body: { code: 400, message: 'device_id, motherboard_serial, os_version and system_drive_serial are required' } };
    }
    const token = randomBytes(24).toString('hex');
    state.tokens.set(token, body.device_id);
    return { body: { code: 0, message: 'ok', data: { token } } };
  },
};
