// The engines feature on a page of its own, built with the web UI's Vite
// configuration, so that the browser tests can call it.

import * as engines from '../../../src/features/engines/index.ts';

window.engines = engines;
window.fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
/** The width and height of an image data URL, and its type. */
window.imageOf = (url) =>
  new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ type: url.slice(5, url.indexOf(';')), width: image.width, height: image.height });
    image.onerror = () => reject(new Error(`not an image: ${url.slice(0, 40)}`));
    image.src = url;
  });
window.enginesReady = true;
