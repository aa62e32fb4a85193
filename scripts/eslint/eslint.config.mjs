// ESLint for the page scripts the shell injects (src/bridge/js, browser scripts with template
// placeholders) and the end-to-end tests (tests/e2e, Node modules). scripts/lint runs it.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import globals from 'globals';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const pageScripts = path.join(root, 'src', 'bridge', 'js');

// The page scripts are templates: the shell replaces __TEMPLATE_name__ with a JavaScript value
// and __RAW_name__ with script text before it injects them. Each placeholder reads as a global.
const placeholders = {};
for (const file of readdirSync(pageScripts).filter((name) => name.endsWith('.js'))) {
  for (const [name] of readFileSync(path.join(pageScripts, file), 'utf8').matchAll(
    /__(?:TEMPLATE|RAW)_\w+?__/g,
  )) {
    placeholders[name] = 'readonly';
  }
}

export default [
  js.configs.recommended,
  {
    files: ['src/bridge/js/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser, ...placeholders },
    },
  },
  {
    // Pasted into transport.js in place of __RAW_serialize__, which calls it.
    files: ['src/bridge/js/serialize.js'],
    rules: { 'no-unused-vars': ['error', { varsIgnorePattern: '^serializeIpcPayload$' }] },
  },
  {
    files: ['tests/e2e/**/*.mjs', 'tests/e2e/**/*.js'],
    ignores: ['tests/e2e/pages/**'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.node },
    },
  },
  {
    files: ['tests/e2e/pages/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser },
    },
  },
];
