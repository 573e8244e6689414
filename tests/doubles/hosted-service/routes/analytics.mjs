// The two outside analytics services of the web UI: the product-analytics
// ingestion and the tracking pixel. Nothing is analysed; every call is
// recorded as what would have been sent, decoded (gzip, marked or not,
// base64 or plain JSON bodies), so tests can check what left the page and when.

import { gunzipSync } from 'node:zlib';

// A 1×1 transparent PNG.
const PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

export function analyticsState() {
  return {
    /** {pxid, path, referrer} per pixel request */
    pixels: [],
    /** decoded events, in arrival order: {event, properties, endpoint} */
    events: [],
    /** requests for remote configuration or flags (there should be none) */
    remoteConfig: [],
  };
}

/** The JSON a capture call carries, whatever its encoding; undefined when unreadable. */
export function decodeCapture(record) {
  const raw = record.raw ?? Buffer.from(record.body ?? '', 'utf8');
  try {
    const gzipped = raw.length > 2 && raw[0] === 0x1f && raw[1] === 0x8b;
    if (record.query.compression === 'gzip-js' || gzipped) return JSON.parse(gunzipSync(raw).toString('utf8'));
    let text = raw.toString('utf8');
    if (record.query.compression === 'base64' || text.startsWith('data=')) {
      const data = new URLSearchParams(text).get('data') ?? text;
      text = Buffer.from(data, 'base64').toString('utf8');
    }
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function eventsOf(payload) {
  if (Array.isArray(payload)) return payload;
  if (payload && Array.isArray(payload.batch)) return payload.batch;
  return payload && typeof payload === 'object' ? [payload] : [];
}

export function analyticsRoutes(state) {
  const capture = (endpoint) => (record) => {
    const payload = decodeCapture(record);
    if (payload === undefined) return { status: 400, body: { status: 0, error: 'unreadable body' } };
    for (const event of eventsOf(payload)) {
      state.events.push({ event: event?.event, properties: event?.properties ?? {}, endpoint });
    }
    return { body: { status: 1 } };
  };
  const remote = (record) => {
    state.remoteConfig.push(record.path);
    return { body: {} };
  };
  const routes = {
    'GET /a.png': (record) => {
      state.pixels.push({ pxid: record.query['x-pxid'], path: record.query.path, referrer: record.headers.referer ?? null });
      return { headers: { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' }, body: PIXEL_PNG };
    },
    'GET /array/:key/config': remote,
    'GET /array/:key/config.js': remote,
    'POST /flags/': remote,
    'POST /decide/': remote,
  };
  for (const endpoint of ['/e/', '/i/v0/e/', '/batch/', '/capture/', '/s/']) routes[`POST ${endpoint}`] = capture(endpoint);
  return routes;
}

export function analyticsControls(state) {
  return {
    'GET analytics': () => ({ body: state }),
  };
}
