import { defineConfig } from 'vite';

// The shell embeds whatever lands in ../dist (the repository's dist/) into the
// executable and serves it at the root of its own origin, so assets are
// addressed from "/" and carry a content hash in their names.
export default defineConfig({
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
});
