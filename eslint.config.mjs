// The house rules for the project's JavaScript (scripts/format-check runs
// ESLint with them, and Prettier for the layout): ESLint's recommended
// rules, each kind of script with the globals of where it runs.
import js from '@eslint/js';
import globals from 'globals';

// What the program's loader defines, as the page's side of the host uses
// it (Emscripten's runtime and the program's exports), and what the page's
// head defines before the program starts (index.html).
const emscripten = Object.fromEntries(
  [
    'FS',
    'HEAP32',
    'HEAPU8',
    'HEAPF32',
    'HEAPF64',
    'Asyncify',
    'UTF8ToString',
    'stringToUTF8',
    'lengthBytesUTF8',
    'allocateUTF8OnStack',
    'addOnPreRun',
    'abort',
    'Module',
    '_malloc',
    '_kupra2_key_log',
    '_kupra2_text_layer',
    '_kupra2_shipped_table',
    '_kupra2_check_table',
    '_kupra2_checked_table',
    '_kupra2_checked_table_rest',
    'kupra2PageClasses',
    'kupra2ShowHelp',
    // The page's objects, one a library (web_bridge.js and the rooms, web_replay.js).
    'K',
    'R',
    'B',
  ].map((name) => [name, 'readonly']),
);
// What the linker gives a --js-library file as it reads it.
const linker = { mergeInto: 'readonly', LibraryManager: 'readonly' };

// The files' patterns begin with **/: scripts/format-check runs ESLint from
// the file system's top when it is given a file from elsewhere.
export default [
  { ignores: ['build*/', 'out/'] },
  js.configs.recommended,
  {
    rules: {
      'no-empty': ['error', { allowEmptyCatch: true }],
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
    },
  },
  {
    files: ['**/src/host/web/web_*.js', '**/bench/bare_page/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser, ...emscripten, ...linker } },
  },
  {
    files: ['**/src/host/web/world.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    files: ['**/src/host/web/sw.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    files: ['**/*.mjs'],
    // The tests' functions that page.evaluate runs in the page see the
    // browser's globals.
    languageOptions: { sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
