import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import boundaries from './eslint/featureBoundaries.js';

// Libraries that bring React into a module; lib/ stays plain TypeScript.
const REACT_PACKAGES = ['react', 'react-dom', 'react-dom/*', 'react-i18next', 'react-router', '@mantine/*', '@testing-library/*'];

export default defineConfig(
  { ignores: ['eslint/fixtures/**'] },
  {
    files: ['src/**/*.{ts,tsx}', '*.config.ts'],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks, boundaries },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'boundaries/feature-boundaries': 'error',
    },
  },
  {
    files: ['src/lib/**/*.ts'],
    ignores: ['src/lib/**/*.test.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: REACT_PACKAGES, message: 'lib/ is plain TypeScript: no React here.' }] },
      ],
    },
  },
  {
    files: ['eslint.config.js', 'eslint/**/*.js', 'tests/**/*.mjs'],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
