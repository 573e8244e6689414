// Builds a page of bench/page-src/<name>/ (files by default, or the one the
// second argument names) with the web UI's own Vite configuration (so the
// PDF engines get their worker, engine and data files as in the product)
// into the folder named by the first argument, beside the other bench
// pages: <name>.html, assets/, pdfjs/ and pdfium/. A page that shows the web
// UI's texts (workbench) gets its public files (locales) too.
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// Vite is the web UI's own, from frontend/node_modules.
const frontend = path.join(import.meta.dirname, '../frontend');
const { build } = await import(pathToFileURL(createRequire(path.join(frontend, 'package.json')).resolve('vite')).href);

const outDir = process.argv[2];
if (!outDir) throw new Error('usage: node files-page.mjs <pages folder> [files|workbench|viewer]');
const name = process.argv[3] ?? 'files';
const here = import.meta.dirname;
const root = path.join(here, `page-src/${name}`);

// The page's own bare imports (React, the component toolkit) resolve as the
// web UI's do, from frontend/node_modules.
const fromFrontend = {
  name: 'bench-imports-from-frontend',
  enforce: 'pre',
  resolveId(source, importer, options) {
    if (!importer?.startsWith(root) || source.startsWith('.') || source.startsWith('/') || source.startsWith('\0')) return null;
    return this.resolve(source, path.join(frontend, 'src/app/main.tsx'), { ...options, skipSelf: true });
  },
};

await build({
  configFile: path.join(frontend, 'vite.config.ts'),
  root,
  plugins: [fromFrontend],
  publicDir: name === 'workbench' ? path.join(frontend, 'public') : false,
  logLevel: 'warn',
  build: {
    outDir: path.resolve(outDir),
    emptyOutDir: false,
    chunkSizeWarningLimit: 100000,
    rolldownOptions: { input: path.join(root, `${name}.html`) },
  },
});
