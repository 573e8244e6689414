import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { defineConfig, type Plugin } from 'vite';

const require = createRequire(import.meta.url);
const packageFolder = (name: string) => path.dirname(require.resolve(`${name}/package.json`));

// The PDF engines' data files, served from the web UI's own origin: the
// rendering library's character maps, standard fonts, image decoders and
// colour profiles, and the PDFium engine file at the address the viewer
// loads it from. Nothing is fetched from anywhere else.
const ENGINE_FILES: ReadonlyArray<{ from: string; to: string }> = [
  { from: path.join(packageFolder('pdfjs-dist'), 'cmaps'), to: 'pdfjs/cmaps' },
  { from: path.join(packageFolder('pdfjs-dist'), 'standard_fonts'), to: 'pdfjs/standard_fonts' },
  { from: path.join(packageFolder('pdfjs-dist'), 'wasm'), to: 'pdfjs/wasm' },
  { from: path.join(packageFolder('pdfjs-dist'), 'iccs'), to: 'pdfjs/iccs' },
  { from: require.resolve('@embedpdf/pdfium/pdfium.wasm'), to: 'pdfium/pdfium.wasm' },
];

// The cookie-consent library runs as a script of its own, loaded only when
// the server asks for consent.
const CONSENT_FILES: ReadonlyArray<{ from: string; to: string }> = [
  { from: require.resolve('vanilla-cookieconsent/dist/cookieconsent.umd.js'), to: 'js/thirdParty/cookieconsent.umd.js' },
  { from: require.resolve('vanilla-cookieconsent/dist/cookieconsent.css'), to: 'css/cookieconsent.css' },
];

// The phone scanner's page-edge detection: the computer-vision library and the
// scanner over it, plain scripts that the scanner page loads when it opens.
const SCANNER_FILES: ReadonlyArray<{ from: string; to: string }> = [
  { from: require.resolve('@techstark/opencv-js/dist/opencv.js'), to: 'vendor/jscanify/opencv.js' },
  { from: require.resolve('jscanify/client'), to: 'vendor/jscanify/jscanify.js' },
];

function engineFiles(): Array<{ source: string; fileName: string }> {
  return [...ENGINE_FILES, ...CONSENT_FILES, ...SCANNER_FILES].flatMap(({ from, to }) =>
    fs.statSync(from).isDirectory()
      ? fs.readdirSync(from).map((name) => ({ source: path.join(from, name), fileName: `${to}/${name}` }))
      : [{ source: from, fileName: to }],
  );
}

function engineAssets(): Plugin {
  return {
    name: 'quorvane-engine-assets',
    generateBundle() {
      for (const { source, fileName } of engineFiles()) {
        this.emitFile({ type: 'asset', fileName, source: fs.readFileSync(source) });
      }
    },
    configureServer(server) {
      const byPath = new Map(engineFiles().map(({ source, fileName }) => [`/${fileName}`, source]));
      server.middlewares.use((request, response, next) => {
        const source = byPath.get((request.url ?? '').split('?')[0] ?? '');
        if (!source) return next();
        if (source.endsWith('.wasm')) response.setHeader('Content-Type', 'application/wasm');
        if (source.endsWith('.js')) response.setHeader('Content-Type', 'text/javascript; charset=utf-8');
        fs.createReadStream(source).pipe(response);
      });
    },
  };
}

// The shell embeds whatever lands in ../dist (the repository's dist/) into the
// executable and serves it at the root of its own origin, so assets are
// addressed from "/" and carry a content hash in their names.
export default defineConfig({
  base: '/',
  plugins: [engineAssets()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
});
