// Where the engines' files lie among the web UI's own: nothing is fetched
// from anywhere else. The build copies them there (vite.config.ts).

import { basePath } from '../../../lib/basePath.ts';

export const PDFIUM_WASM_PATH = '/pdfium/pdfium.wasm';

interface PageLocation {
  origin: string;
  href: string;
}

/**
 * The absolute address of a file under the base path: the origin, the base
 * path and the file's path. Where the page's origin is opaque ("null"), the
 * address is resolved against the page's own address instead.
 */
export function assetAddress(path: string, location: PageLocation, base: string): string {
  const relative = `${base}${path.startsWith('/') ? path : `/${path}`}`;
  if (location.origin && location.origin !== 'null') return `${location.origin}${relative}`;
  return new URL(relative, location.href).href;
}

const here = (path: string) => assetAddress(path, window.location, basePath());

/** The PDFium engine file the viewer's engine loads. */
export function pdfiumWasmUrl(): string {
  return here(PDFIUM_WASM_PATH);
}

/** The rendering library's data folders (each address ends in "/"). */
export function pdfjsAssetUrls(): { cMapUrl: string; standardFontDataUrl: string; wasmUrl: string; iccUrl: string } {
  return {
    cMapUrl: here('/pdfjs/cmaps/'),
    standardFontDataUrl: here('/pdfjs/standard_fonts/'),
    wasmUrl: here('/pdfjs/wasm/'),
    iccUrl: here('/pdfjs/iccs/'),
  };
}
