import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}', 'eslint/**/*.test.js'],
      setupFiles: ['./src/test/setup.ts'],
      // Limits on a fault, not on speed: a loaded machine runs jsdom renders
      // many times slower than a quiet one.
      testTimeout: 60000,
      hookTimeout: 60000,
    },
  }),
);
