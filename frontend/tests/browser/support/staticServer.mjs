// Serves the built web UI from a folder on the loopback interface, the way
// the shell serves its embedded copy: files by path, and the entry page for
// any path that names no file (the client-side router takes it from there).

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.toml': 'application/toml; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.wasm': 'application/wasm',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

/** Starts the server on a free loopback port; answers {url, close}. */
export async function serveFolder(root) {
  const top = path.resolve(root);
  if (!fs.existsSync(path.join(top, 'index.html'))) {
    throw new Error(`${top}/index.html is missing: build the web UI first (npm run build)`);
  }
  const server = http.createServer((request, response) => {
    let file = null;
    try {
      const { pathname } = new URL(request.url ?? '/', 'http://localhost');
      const candidate = path.resolve(top, '.' + decodeURIComponent(pathname));
      if (candidate.startsWith(top + path.sep) && fs.statSync(candidate, { throwIfNoEntry: false })?.isFile()) {
        file = candidate;
      }
    } catch {
      // A malformed path gets the entry page like any unknown one.
    }
    if (file === null && path.extname(new URL(request.url ?? '/', 'http://localhost').pathname) !== '') {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    file ??= path.join(top, 'index.html');
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
