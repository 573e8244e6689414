import { describe, expect, it } from 'vitest';
import { assetAddress } from './engineAssets.ts';

describe('engine file addresses', () => {
  it.each([
    ['the shell origin', { origin: 'app://localhost', href: 'app://localhost/files' }, '', 'app://localhost/pdfium/pdfium.wasm'],
    ['a base path', { origin: 'http://127.0.0.1:8080', href: 'http://127.0.0.1:8080/ui/x' }, '/ui', 'http://127.0.0.1:8080/ui/pdfium/pdfium.wasm'],
    ['an opaque origin', { origin: 'null', href: 'app://localhost/viewer?x=1' }, '', 'app://localhost/pdfium/pdfium.wasm'],
  ])('%s', (_case, location, base, expected) => {
    expect(assetAddress('/pdfium/pdfium.wasm', location, base)).toBe(expected);
  });
});
