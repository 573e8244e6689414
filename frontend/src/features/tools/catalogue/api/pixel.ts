// The tracking pixel of page paths. Nothing is sent until the cookie-consent
// feature lands and the user agrees; until then a path report goes nowhere.

export function firePixel(_path: string): void {
  // Deliberately empty: no consent, no request.
}
