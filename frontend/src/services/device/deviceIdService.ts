// The device id the web UI sends as "X-Device-Id". Placeholder; the
// implementation follows.

export class DeviceIdService {
  private cached: string | null = null;

  async init(): Promise<void> {}

  async get(): Promise<string> {
    return this.cached ?? '';
  }

  getCached(): string | null {
    return this.cached;
  }
}

export const deviceIdService = new DeviceIdService();
