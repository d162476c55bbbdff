// Lint rules for every JavaScript file in the tree. Only rules that catch real faults are on
// (undefined names, unused bindings, unreachable code, duplicate keys, …); layout is left alone.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build/**', 'build-*/**', 'node_modules/**', 'test-results/**', 'tests/capture/fixtures/**'] },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', ignoreRestSiblings: true }],
      // Text cleaning matches control characters on purpose.
      'no-control-regex': 'off',
    },
  },
  // Capture units are classic scripts injected into every AI site. The join step puts them inside
  // the bootstrap wrapper, whose local `bridge` channel they all use, and writes the facts they
  // share with the host and the main UI in as `CAPTURE_FACTS`.
  {
    files: ['capture/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, bridge: 'readonly', CAPTURE_FACTS: 'readonly', CAPTURE_TEST_SETTINGS: 'readonly' },
    },
  },
  {
    files: ['capture/bootstrap.js'],
    languageOptions: { globals: { murmuroCaptureTestSettings: 'readonly' } },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', varsIgnorePattern: '^(bridge|CAPTURE_TEST_SETTINGS)$' }] },
  },
  // The main UI runs in the web view.
  {
    files: ['ui/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser } },
  },
  // Build scripts, tests and benchmarks run in Node; page tests also hand functions to the browser.
  {
    files: ['**/*.mjs', 'eslint.config.js', 'scripts/**/*.js', 'tests/**/*.js', 'bench/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  {
    files: ['tests/**/*.js', 'tests/**/*.mjs', 'bench/**/*.mjs'],
    // Functions run inside a page see what the page defines: the capture script's `Murmuro`, the
    // page harness's `underTest`, the Turndown bundle.
    languageOptions: {
      globals: { ...globals.browser, ...globals.node, Murmuro: 'readonly', underTest: 'readonly', TurndownService: 'readonly' },
    },
  },
];
