// Bundles a bench page's script, which drives the web UI's own modules, into
// one classic script beside the pages. The build gives the entry's name in
// BENCH_ENTRY (a file of page-src/, without ".ts"), a folder of its own for
// the bundler's cache in BENCH_CACHE_DIR, and the pages' folder with --outDir;
// the script is named after the entry.
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const entry = process.env.BENCH_ENTRY;
const cacheDir = process.env.BENCH_CACHE_DIR;
if (!entry || !cacheDir) throw new Error('BENCH_ENTRY and BENCH_CACHE_DIR must be set');

export default {
  root: here,
  cacheDir,
  publicDir: false,
  // A classic script has no process: modules that read the mode (React) get it here.
  define: { 'process.env.NODE_ENV': '"production"' },
  logLevel: 'warn',
  build: {
    // The folder holds the other pages too.
    emptyOutDir: false,
    copyPublicDir: false,
    minify: false,
    lib: {
      entry: `${here}page-src/${entry}.ts`,
      formats: ['iife'],
      name: 'bench',
      fileName: () => `${entry}.js`,
    },
  },
};
