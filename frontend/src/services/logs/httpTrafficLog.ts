// HTTP traffic log of hosted-service requests (written into the daily log).
// Placeholder signatures; the implementation follows.

/** What a request looked like when it was sent. */
export interface TrafficRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  /** The body as it was handed to the transport (text, bytes, form data, …) or null. */
  body: unknown;
}

/** True when the URL is one of the hosted service's (and so is logged). */
export function isLoggedUrl(_url: string): boolean {
  return false;
}

export function logTrafficRequest(_request: TrafficRequest): void {}

/** `response` is a copy the log may read; the caller's own answer is not touched. */
export function logTrafficResponse(_request: TrafficRequest, _response: Response, _durationMs: number): void {}

export function logTrafficFailure(_request: TrafficRequest, _error: unknown, _durationMs: number): void {}
