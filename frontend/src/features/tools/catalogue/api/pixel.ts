// Page paths go to the tracking pixel, which sends only what consent allows.

export { firePixel } from '../../../consent/index.ts';
