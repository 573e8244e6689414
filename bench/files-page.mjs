// Builds bench/page-src/files/files.html with the web UI's own Vite
// configuration (so the PDF engines get their worker, engine and data files
// as in the product) into the folder named by the first argument, beside the
// other bench pages: files.html, assets/, pdfjs/ and pdfium/.
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// Vite is the web UI's own, from frontend/node_modules.
const frontend = path.join(import.meta.dirname, '../frontend');
const { build } = await import(pathToFileURL(createRequire(path.join(frontend, 'package.json')).resolve('vite')).href);

const outDir = process.argv[2];
if (!outDir) throw new Error('usage: node files-page.mjs <pages folder>');
const here = import.meta.dirname;
const root = path.join(here, 'page-src/files');

await build({
  configFile: path.join(frontend, 'vite.config.ts'),
  root,
  logLevel: 'warn',
  build: {
    outDir: path.resolve(outDir),
    emptyOutDir: false,
    chunkSizeWarningLimit: 100000,
    rolldownOptions: { input: path.join(root, 'files.html') },
  },
});
